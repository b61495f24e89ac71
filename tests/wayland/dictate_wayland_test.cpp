// `quillet-voice dictate` on a headless sway session, as a user there runs it: no X server, the
// hold key from `quillet-voice ptt press` / `ptt release` (what the compositor's key binding
// runs), speech from the virtual microphone, and a native Wayland GTK 3 window (GDK_BACKEND=
// wayland). The transcript lands in the focused entry and the user's clipboard comes back; a
// password entry gets nothing. Everything of the session runs as its own user, dictation included
// (the ptt commands are accepted only from the dictating user).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
        const fs::path quick = testing_support::quillet_binary();
        program_ = session_->user_copy(quick).string();
        (void)session_->user_copy(quick.parent_path() / "quillet-voice-desktop");
    }

    void TearDown() override {
        if (window_) {
            window_->send("quit\n");
            window_->finish(5s);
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

    void start_window() {
        ProcessOptions options;
        options.env["GDK_BACKEND"] = "wayland";
        auto script = session_->user_copy(testing_support::source_dir() + "/tests/harness/test_window.py");
        window_ = as_user({"/usr/bin/python3", script.string()}, options);
        ASSERT_TRUE(window_->wait_for_stdout("ready ", 60s)) << window_->out() << window_->err();
        ASSERT_TRUE(eventually([&] { return focused_window_is(window_->pid()); }, 30s))
            << "sway never focused the test window";
    }

    void focus(const std::string& entry) {
        window_->send("focus " + entry + "\n");
        ASSERT_TRUE(window_->wait_for_stdout("focus " + entry, 10s)) << window_->out();
    }

    std::string entry_text(const std::string& entry) {
        const auto before = window_->out().size();
        window_->send("text " + entry + "\n");
        if (!window_->wait_for_stdout("text " + entry + " ", 10s) || !window_->wait_for_stdout("\n", 5s))
            return "<no answer>";
        const auto& out = window_->out();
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
    std::unique_ptr<Process> window_;
    std::unique_ptr<Process> dictate_;
};

TEST_F(WaylandDictation, PttHoldPastesIntoANativeEntryRestoresTheClipboardAndSparesAPasswordEntry) {
    start_window();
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

    focus("plain");
    dictate_once();
    EXPECT_TRUE(window_->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 120s))
        << window_->out() << dictate_->out() << dictate_->err();
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 30s)) << clipboard_text();

    focus("password");
    dictate_once();
    ASSERT_TRUE(dictate_->wait_for_stdout(std::string(REPORT) +
                                              "  [insertion refused: SecureField -- nothing was typed or copied to "
                                              "the clipboard (this is a known secure field)]\n",
                                          120s))
        << dictate_->out() << dictate_->err();
    EXPECT_EQ(entry_text("password"), "");
    EXPECT_EQ(entry_text("plain"), "Please call me tomorrow.");
    EXPECT_EQ(clipboard_text(), "old clipboard");

    ::kill(dictate_->pid(), SIGINT);
    auto result = dictate_->finish(30s);
    EXPECT_FALSE(result.timed_out);
}

}  // namespace
