// `quillet-voice dictate` and the desktop application on a headless sway session, as a user there
// runs them: no X server, the hold key from `quillet-voice ptt press` / `ptt release` (what the
// compositor's key binding runs), speech from the virtual microphone, and native Wayland GTK 3 and
// GTK 4 windows. The transcript lands in the focused entry and the user's clipboard comes back; a
// password entry gets nothing. Everything of the session runs as its own user, dictation included
// (the ptt commands are accepted only from the dictating user).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "make_test_model.h"
#include "support/process.h"
#include "support/wayland_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::run_process;

constexpr const char* SESSION_USER = "quillet-session";
constexpr const char* REPORT = "> [4 words, 24 chars]\n";
constexpr const char* AGENT_READY = "menu-bar agent ready -- hold left Alt to talk (Ptt mode), auto-paste ON\n";

// Polls `done` against a deadline; true once it holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);  // polling a condition against a deadline
    }
    return true;
}

bool focused_window_is(int pid) {
    ProcessOptions options;
    options.timeout = 30s;
    auto tree = run_process({"/usr/bin/swaymsg", "-t", "get_tree", "--raw"}, options);
    if (tree.exit_code != 0) return false;
    auto json = nlohmann::json::parse(tree.out, nullptr, false);
    std::function<bool(const nlohmann::json&)> search = [&](const nlohmann::json& node) {
        if (node.value("focused", false) && node.value("pid", -1) == pid) return true;
        for (const char* key : {"nodes", "floating_nodes"}) {
            if (!node.contains(key)) continue;
            for (const auto& child : node[key]) {
                if (search(child)) return true;
            }
        }
        return false;
    };
    return !json.is_discarded() && search(json);
}

// Whether the sound server has a recording stream of process `pid` (the virtual microphone's own
// reader is always there).
bool recording(const testing_support::WaylandSession& session, int pid) {
    ProcessOptions options;
    options.timeout = 30s;
    auto streams = run_process(session.as_user({"/usr/bin/pactl", "list", "source-outputs"}), options);
    return streams.out.find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos;
}

class WaylandDictation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        session_ = testing_support::WaylandSession::start(why, /*mic=*/true);
        // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
        ASSERT_NE(session_, nullptr) << why;
        bin_ = session_->dir() / "bin";

        // The model, the speech and the program, where the session user can read them.
        const auto models = session_->dir() / "models";
        fs::create_directories(models);
        make_test_model::Script script;
        script.tokens = make_test_model::tokens_from_sentence("please call me tomorrow.");
        script.min_file_bytes = 72000000;  // inside the catalogue's size range for tiny.en
        ASSERT_TRUE(make_test_model::write_model(models / "ggml-tiny.en.bin", make_test_model::small_shape(), script));
        ASSERT_EQ(run_process({"/bin/chown", "-R", std::string(SESSION_USER) + ":" + SESSION_USER, models.string()})
                      .exit_code,
                  0);
        env_["QUILLET_WHISPER_MODEL_DIR"] = models.string();
        env_["QUILLET_VOICE_DICTIONARY_PATH"] = (session_->dir() / "home" / "dictionary.txt").string();
        env_["QUILLET_MODEL_BASE_URL"] = std::nullopt;

        const auto raw = session_->dir() / "raw.wav";
        // 100 ms of silence on either side: the first milliseconds through the virtual
        // microphone may come out as zeros.
        ASSERT_EQ(run_process({"/usr/bin/espeak-ng", "-w", raw.string(), "please call me tomorrow"}).exit_code, 0);
        ASSERT_EQ(run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", (bin_ / "speech.wav").string(),
                               "pad", "0.1", "0.1"})
                      .exit_code,
                  0);
        fs::permissions(bin_ / "speech.wav", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        const fs::path front = testing_support::quillet_binary();
        program_ = session_->user_copy(front).string();
        for (const char* beside : {"quillet-voice-cli", "quillet-voice-desktop"})
            (void)session_->user_copy(front.parent_path() / beside);
    }

    void TearDown() override {
        for (auto& window : windows_) {
            window->send("quit\n");
            window->finish(5s);
        }
    }

    std::unique_ptr<Process> as_user(const std::vector<std::string>& argv, ProcessOptions options = {}) {
        return std::make_unique<Process>(session_->as_user(argv), options);
    }

    int run_as_user(const std::vector<std::string>& argv) {
        ProcessOptions options;
        options.timeout = 60s;
        auto result = run_process(session_->as_user(argv), options);
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        return result.exit_code;
    }

    // A window of tests/harness (test_window.py: GTK 3, gtk4_window.py: GTK 4), native on the
    // compositor, once sway has given it the keyboard.
    Process& open_window(const std::string& script) {
        ProcessOptions options;
        options.env["GDK_BACKEND"] = "wayland";
        auto copy = session_->user_copy(testing_support::source_dir() + "/tests/harness/" + script);
        auto& window = *windows_.emplace_back(as_user({"/usr/bin/python3", copy.string()}, options));
        EXPECT_TRUE(window.wait_for_stdout("ready ", 60s)) << script << ": " << window.out() << window.err();
        EXPECT_TRUE(eventually([&] { return focused_window_is(window.pid()); }, 30s))
            << "sway never focused the window of " << script;
        return window;
    }

    void focus(Process& window, const std::string& entry) {
        window.send("focus " + entry + "\n");
        ASSERT_TRUE(window.wait_for_stdout("focus " + entry, 10s)) << window.out();
    }

    std::string entry_text(Process& window, const std::string& entry) {
        const auto before = window.out().size();
        window.send("text " + entry + "\n");
        if (!window.wait_for_stdout("text " + entry + " ", 10s) || !window.wait_for_stdout("\n", 5s))
            return "<no answer>";
        const auto& out = window.out();
        auto at = out.find("text " + entry + " ", before) + 6 + entry.size();
        return nlohmann::json::parse(out.substr(at, out.find('\n', at) - at)).get<std::string>();
    }

    std::string clipboard_text() {
        ProcessOptions options;
        options.timeout = 30s;
        auto r = run_process(session_->as_user({"/usr/bin/wl-paste", "--no-newline"}), options);
        return r.exit_code == 0 ? r.out : "<empty>";
    }

    // Another application owns the clipboard with "old clipboard" until the test ends.
    std::unique_ptr<Process> own_clipboard() {
        testing_support::write_file(bin_ / "old.txt", "old clipboard");
        fs::permissions(bin_ / "old.txt", fs::perms::owner_all | fs::perms::others_read);
        auto owner = as_user({"/bin/sh", "-c", "exec /usr/bin/wl-copy --foreground <\"$0\"", (bin_ / "old.txt").string()});
        EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 20s)) << clipboard_text();
        return owner;
    }

    // One utterance: the binding's press, the speech, the binding's release.
    void dictate_once() {
        run_as_user({program_, "ptt", "press"});
        ASSERT_TRUE(dictate_->wait_for_stdout("[context: ", 30s)) << dictate_->out() << dictate_->err();
        run_as_user({"/usr/bin/paplay", "-d", "vmic", (bin_ / "speech.wav").string()});
        run_as_user({program_, "ptt", "release"});
    }

    std::unique_ptr<testing_support::WaylandSession> session_;
    fs::path bin_;
    std::string program_;
    std::map<std::string, std::optional<std::string>> env_;
    std::vector<std::unique_ptr<Process>> windows_;
    std::unique_ptr<Process> dictate_;
};

TEST_F(WaylandDictation, PttHoldPastesIntoGtk3AndGtk4EntriesRestoresTheClipboardAndSparesAPasswordEntry) {
    auto& gtk3 = open_window("test_window.py");
    auto owner = own_clipboard();

    ProcessOptions options;
    options.env = env_;
    options.timeout = 300s;
    dictate_ = as_user({program_, "--verbose", "dictate", "--paste", "--model", "tiny.en", "--no-hud", "--no-sound"},
                       options);
    ASSERT_TRUE(dictate_->wait_for_stdout("Ctrl-C to quit.", 120s)) << dictate_->out() << dictate_->err();
    // No X server in this session, and nothing asks for one: each facility says what serves it.
    EXPECT_EQ(dictate_->out().find("Accessibility"), std::string::npos) << dictate_->out();
    EXPECT_NE(dictate_->out().find("  [OK] Hold key              : `quillet-voice ptt press`"), std::string::npos)
        << dictate_->out();
    EXPECT_NE(dictate_->out().find("  [OK] Clipboard             : Wayland wlr-data-control\n"), std::string::npos)
        << dictate_->out();

    focus(gtk3, "plain");
    dictate_once();
    EXPECT_TRUE(gtk3.wait_for_stdout("changed plain \"Please call me tomorrow.\"", 120s))
        << gtk3.out() << dictate_->out() << dictate_->err();
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 30s)) << clipboard_text();

    focus(gtk3, "password");
    dictate_once();
    ASSERT_TRUE(dictate_->wait_for_stdout(std::string(REPORT) +
                                              "  [insertion refused: SecureField -- nothing was typed or copied to "
                                              "the clipboard (this is a known secure field)]\n",
                                          120s))
        << dictate_->out() << dictate_->err();
    EXPECT_EQ(entry_text(gtk3, "password"), "");
    EXPECT_EQ(entry_text(gtk3, "plain"), "Please call me tomorrow.");
    EXPECT_EQ(clipboard_text(), "old clipboard");

    // A GTK 4 window, opened on top, takes the next utterance the same way.
    auto& gtk4 = open_window("gtk4_window.py");
    focus(gtk4, "plain");
    dictate_once();
    EXPECT_TRUE(gtk4.wait_for_stdout("changed plain \"Please call me tomorrow.\"", 120s))
        << gtk4.out() << dictate_->out() << dictate_->err();
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 30s)) << clipboard_text();
    EXPECT_EQ(entry_text(gtk3, "plain"), "Please call me tomorrow.") << "the covered window got nothing more";

    ::kill(dictate_->pid(), SIGINT);
    auto result = dictate_->finish(30s);
    EXPECT_FALSE(result.timed_out);
}

// The desktop application, started with no arguments as a launcher or the session's autostart
// does: no X server and no tray host here, the hold key from the binding's `ptt` commands, and the
// panel shown as a layer-shell overlay while it records.
TEST_F(WaylandDictation, TheAppTakesTheBindingsHoldAndPastesIntoANativeEntry) {
    auto& window = open_window("test_window.py");
    auto owner = own_clipboard();

    const auto home = session_->dir() / "home";
    testing_support::write_file(home / "settings.txt", "model = tiny.en\n");
    testing_support::write_file(home / "onboarding.txt", "welcome.completed = 1\n");
    // Onboarding wants base.en on disk; a file of its size is enough (it is never loaded).
    const auto base = session_->dir() / "models" / "ggml-base.en.bin";
    { std::ofstream(base).flush(); }
    fs::resize_file(base, 147964211);
    for (const auto& file : {home / "settings.txt", home / "onboarding.txt", base})
        ASSERT_EQ(run_process({"/bin/chown", std::string(SESSION_USER) + ":" + SESSION_USER, file.string()}).exit_code, 0);
    const auto log_path = home / "agent.log";
    auto log = [&] { return fs::exists(log_path) ? testing_support::read_file(log_path) : std::string(); };

    ProcessOptions options;
    options.env = env_;
    options.env["QUILLET_VOICE_SETTINGS_PATH"] = (home / "settings.txt").string();
    options.env["QUILLET_VOICE_ONBOARDING_PATH"] = (home / "onboarding.txt").string();
    options.env["QUILLET_VOICE_LOG_PATH"] = log_path.string();
    options.env["QUILLET_UPDATE_APPCAST_URL"] = std::nullopt;
    options.timeout = 300s;
    auto app = as_user({program_}, options);
    ASSERT_TRUE(eventually([&] { return log().find(AGENT_READY) != std::string::npos; }, 120s))
        << log() << app->out() << app->err();

    focus(window, "plain");
    run_as_user({program_, "ptt", "press"});
    // Recording has begun once the app's stream is open: only then does the speech start.
    ASSERT_TRUE(eventually([&] { return recording(*session_, app->pid()); }, 30s)) << log();
    run_as_user({"/usr/bin/paplay", "-d", "vmic", (bin_ / "speech.wav").string()});
    run_as_user({program_, "ptt", "release"});
    EXPECT_TRUE(window.wait_for_stdout("changed plain \"Please call me tomorrow.\"", 120s))
        << window.out() << log() << app->err();
    EXPECT_TRUE(eventually([&] { return log().find(REPORT) != std::string::npos; }, 30s)) << log();
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 30s)) << clipboard_text();

    // The next hold works as well: the app is still listening.
    run_as_user({program_, "ptt", "press"});
    run_as_user({program_, "ptt", "release"});
    EXPECT_TRUE(eventually([&] { return log().find("[nothing heard") != std::string::npos; }, 60s)) << log();

    ::kill(app->pid(), SIGTERM);
    auto result = app->finish(30s);
    EXPECT_FALSE(result.timed_out) << log();
    EXPECT_EQ(log().find("Please call"), std::string::npos) << "no transcript text in the log: " << log();
}

}  // namespace
