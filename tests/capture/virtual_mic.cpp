#include "capture/virtual_mic.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "support/process.h"

extern char** environ;

namespace testing_support {

namespace {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : extra) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const std::filesystem::path& log) {
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = environment_with(env);
    auto arg_ptrs = pointers(args);
    auto env_ptrs = pointers(vars);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::unique_ptr<VirtualMic> VirtualMic::start(std::string& why) {
    std::unique_ptr<VirtualMic> mic(new VirtualMic());
    const auto r = mic->dir_.path();
    ::chmod(r.c_str(), 0700);
    mic->server_ = "unix:" + (r / "pulse.sock").string();
    mic->client_config_ = r / "client.conf";
    // A client that cannot reach our server must fail rather than start a server of its own.
    write_file(mic->client_config_, "autospawn = no\n");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_RUNTIME_DIR", r.string()}, {"HOME", r.string()}, {"PULSE_SERVER", mic->server_},
        {"PULSE_CLIENTCONFIG", mic->client_config_.string()}};

    const pid_t server = spawn(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + (r / "pulse.sock").string(), "-L",
         "module-null-sink sink_name=vmic rate=16000 channels=1 format=s16le", "-L", "module-always-sink"},
        env, r / "pulseaudio.log");
    if (server < 0) {
        why = "pulseaudio could not be started (is it installed?)";
        return nullptr;
    }
    mic->pids_.push_back(server);

    ProcessOptions opts;
    for (const auto& [name, value] : env) opts.env[name] = value;
    opts.timeout = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        ready = run_process({"/usr/bin/pactl", "set-default-source", "vmic.monitor"}, opts).exit_code == 0;
        if (!ready) ::usleep(50'000);  // polling a condition against a deadline, not a fixed wait
    }
    if (!ready) {
        why = "the private PulseAudio server did not come up: " + read_file(r / "pulseaudio.log");
        return nullptr;
    }
    // Without a low-latency reader attached, a newly opened stream hears nothing for about 2 s.
    const pid_t reader = spawn({"parec", "-d", "vmic.monitor", "--latency-msec=10", "--raw"}, env, r / "parec.log");
    if (reader > 0) mic->pids_.push_back(reader);
    return mic;
}

bool VirtualMic::play(const std::filesystem::path& wav, std::string& why) const {
    ProcessOptions opts;
    opts.env["PULSE_SERVER"] = server_;
    opts.env["PULSE_CLIENTCONFIG"] = client_config_.string();
    opts.env["XDG_RUNTIME_DIR"] = dir_.path().string();
    opts.timeout = std::chrono::seconds(20);
    const auto result = run_process({"/usr/bin/paplay", "-d", "vmic", wav.string()}, opts);
    if (result.exit_code != 0) why = "paplay failed: " + result.err;
    return result.exit_code == 0;
}

VirtualMic::~VirtualMic() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        ::waitpid(*it, &status, 0);
    }
}

}  // namespace testing_support
