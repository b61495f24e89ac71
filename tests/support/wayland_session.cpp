/*
 * Drives the harness script to bring a compositor session up and down, and mirrors its environment
 * into this process. start() runs "up", reads the variables the script left in env.list and holds
 * each in a ScopedEnv; the destructor undoes those and then runs "down". While the session lives,
 * as_user() and user_copy() prepare programs for the session's user, and keys() talks to the key
 * injector over a Unix socket in the session folder.
 */
#include "support/wayland_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/process.h"

namespace testing_support {

namespace {

std::string harness_script() { return source_dir() + "/tests/harness/wayland.sh"; }

std::string key_injector() {
    const char* path = std::getenv("QUILLET_WAYLAND_KEY_INJECTOR");
    return path ? path : "";
}

constexpr int KEYS_ANSWER_TIMEOUT_MS = 30000;

}  // namespace

std::unique_ptr<WaylandSession> WaylandSession::start(std::string& why, bool mic) {
    if (key_injector().empty()) {
        why = "QUILLET_WAYLAND_KEY_INJECTOR is not set (run the test through CTest)";
        return nullptr;
    }
    std::unique_ptr<WaylandSession> session(new WaylandSession());
    ProcessOptions opts;
    opts.timeout = std::chrono::seconds(90);
    std::vector<std::string> up = {"/bin/bash", harness_script(), "up", session->dir().string(), key_injector()};
    if (mic) up.push_back("--mic");
    const auto result = run_process(up, opts);
    session->up_ = true;  // even a failed start may have recorded processes to end
    if (result.exit_code != 0) {
        why = "the Wayland session did not start: " + result.err;
        return nullptr;
    }
    std::istringstream lines(read_file(session->dir() / "env.list"));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=' only, so a value may contain more of them, as a D-Bus address
        // such as unix:path=/tmp/x does. Lines without one are skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        session->env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [name, value] : session->env_) {
        session->scoped_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // Nothing in this process may reach an X server instead of the compositor.
    session->scoped_.push_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
    session->scoped_.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", nullptr));
    return session;
}

WaylandSession::~WaylandSession() {
    // The variables go back first, so "down" runs with the environment the process had before.
    // dir_ is a member and is removed only after this body, so the script still finds its folder.
    scoped_.clear();
    if (up_) run_process({"/bin/bash", harness_script(), "down", dir().string()});
}

std::vector<std::string> WaylandSession::as_user(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = {"/bin/bash", harness_script(), "as", dir().string()};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

std::filesystem::path WaylandSession::user_copy(const std::filesystem::path& file) const {
    auto copy = dir() / "bin" / file.filename();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    // Replaces the copied mode with 0755, so a file only its owner could read becomes readable and
    // runnable for the session user.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return copy;
}

bool WaylandSession::keys(const std::string& command, std::string& why) const {
    auto path = (dir() / "run" / "keys.sock").string();
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled, so copying at most one byte less than the field leaves it
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = "cannot reach the key injector at " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    std::string line = command + "\n";
    bool sent = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    std::string answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KEYS_ANSWER_TIMEOUT_MS);
    // Ends at a full line, a closed connection, a failed send or the deadline. Each poll waits at
    // most 100 ms so that the deadline is looked at again even when nothing arrives, and an answer
    // split over several reads is joined.
    while (sent && answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // rfind with position 0 is a prefix test: the answer must begin with a complete "ok" line.
    // Other text is passed on as the reason.
    if (answer.rfind("ok\n", 0) == 0) return true;
    why = answer.empty() ? "the key injector did not answer \"" + command + "\"" : answer;
    return false;
}

}  // namespace testing_support
