// `quillet-voice dictate` as a user runs it: on the virtual desktop, with the virtual microphone
// playing speech while the hold key is down through XTEST, and a GTK window whose entry has focus.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "insertion/x_clients.h"
#include "make_test_model.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::run_process;

class DictateE2e : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLET_START_DESKTOP(desktop_, (testing_support::DesktopOptions{.mic = true}));
        models_ = desktop_->dir() / "models";
        fs::create_directories(models_);
        make_test_model::Script script;
        script.tokens = make_test_model::tokens_from_sentence("please call me tomorrow.");
        // Padded into the catalogue's size range for tiny.en; the small shape keeps decoding fast.
        script.min_file_bytes = 72000000;
        ASSERT_TRUE(make_test_model::write_model(models_ / "ggml-tiny.en.bin", make_test_model::small_shape(), script));
        // Speech with 100 ms of silence on either side: the first milliseconds through the
        // virtual microphone may come out as zeros.
        const auto raw = desktop_->dir() / "raw.wav";
        speech_ = desktop_->dir() / "speech.wav";
        ASSERT_EQ(run_process({"/usr/bin/espeak-ng", "-w", raw.string(), "please call me tomorrow"}).exit_code, 0);
        ASSERT_EQ(run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", speech_.string(), "pad", "0.1",
                               "0.1"})
                      .exit_code,
                  0);
    }

    ProcessOptions options() const {
        ProcessOptions opts;
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = models_.string();
        opts.env["QUILLET_VOICE_DICTIONARY_PATH"] = (desktop_->dir() / "dictionary.txt").string();
        opts.env["QUILLET_MODEL_BASE_URL"] = std::nullopt;
        opts.timeout = std::chrono::seconds(300);
        return opts;
    }

    std::unique_ptr<Process> start_window() {
        auto window = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"},
            ProcessOptions{});
        EXPECT_TRUE(window->wait_for_stdout("ready", 30s)) << window->out();
        return window;
    }

    std::string clipboard_text() {
        auto r = run_process({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
        return r.exit_code == 0 ? r.out : "<empty>";
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    fs::path models_;
    fs::path speech_;
};

TEST_F(DictateE2e, HoldSpeakReleasePastesIntoTheFocusedEntryAndRestoresTheClipboard) {
    auto window = start_window();
    testing_support::write_file(desktop_->dir() / "old.txt", "old clipboard");
    Process owner({"/usr/bin/xclip", "-selection", "clipboard", "-quiet", (desktop_->dir() / "old.txt").string()}, {});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (clipboard_text() != "old clipboard" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);  // polling a condition against a deadline
    }
    ASSERT_EQ(clipboard_text(), "old clipboard");

    Process dictate({testing_support::quillet_binary(), "dictate", "--paste", "--model", "tiny.en", "--no-hud",
                     "--no-sound"},
                    options());
    ASSERT_TRUE(dictate.wait_for_stdout("Ctrl-C to quit.", 60s)) << dictate.out();
    window->send("focus plain\n");
    ASSERT_TRUE(window->wait_for_stdout("focus plain", 10s));

    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);
    std::string why;
    ASSERT_TRUE(desktop_->play(speech_, why)) << why;
    keys.fake_key("Alt_L", false);

    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    ASSERT_TRUE(dictate.wait_for_stdout("speech-end-to-text:", 30s)) << dictate.out();
    // The old clipboard comes back 150 ms after the paste.
    const auto restored_by = std::chrono::steady_clock::now() + 10s;
    while (clipboard_text() != "old clipboard" && std::chrono::steady_clock::now() < restored_by) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(clipboard_text(), "old clipboard");

    ::kill(dictate.pid(), SIGINT);
    const auto result = dictate.finish(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, SIGINT) << "Ctrl-C ends the process as the signal does, after cleaning up";
    const std::string& out = result.out;
    EXPECT_EQ(out.rfind("quillet-voice dictate -- mode=Ptt  paste=true\n\nChecking permissions...\n", 0), 0u) << out;
    EXPECT_NE(out.find("mic: "), std::string::npos) << out;
    EXPECT_NE(out.find("hold left Option (⌥) to talk (Ptt mode), auto-paste ON\nCtrl-C to quit.\n\n"),
              std::string::npos)
        << out;
    // Standard output is a pipe here, so the transcript is reported by its counts only.
    EXPECT_NE(out.find("> [4 words, 24 chars]\n  [copied to clipboard + pasted (Ctrl+V)]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Please call"), std::string::npos) << out;
}

TEST_F(DictateE2e, RefusesWithoutTheDesktop) {
    auto opts = options();
    opts.env["DISPLAY"] = std::nullopt;
    opts.env["PULSE_SERVER"] = "unix:" + (desktop_->dir() / "no-such-socket").string();
    const auto r = run_process({testing_support::quillet_binary(), "dictate"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("  [MISSING] Microphone            : Unknown\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  [MISSING] Accessibility         : not granted\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Error: one or more required permissions are missing (see above)."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("mic: "), std::string::npos);
}

}  // namespace
