// `quillet-voice dictate` as a user runs it: on the virtual desktop, with the virtual microphone
// playing speech while the hold key is down through XTEST, and a GTK window whose entry has focus.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "insertion/x_clients.h"
#include "make_test_model.h"
#include "support/desktop.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/text_count.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::run_process;

constexpr const char* NOTHING_HEARD =
    "[nothing heard -- either no speech, or the key was released before the first audio callback]\n";
constexpr const char* REPORT = "> [4 words, 24 chars]\n";

// Polls `done` against a deadline; true once it holds.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);  // polling a condition against a deadline
    }
    return true;
}

// The process id the harness recorded for one of the desktop's programs ("Xvfb", "pulseaudio").
pid_t recorded_pid(const fs::path& desktop_dir, const std::string& name) {
    std::ifstream pids(desktop_dir / "pids");
    for (std::string pid, program; pids >> pid >> program;)
        if (program == name) return static_cast<pid_t>(std::stol(pid));
    return 0;
}

using testing_support::count;

class DictateE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // A lone display number: one case kills the X server and must see re-arming fail.
        QUILLET_START_DESKTOP(desktop_, (testing_support::DesktopOptions{.mic = true, .lone_display = true}));
        models_ = desktop_->dir() / "models";
        fs::create_directories(models_);
        ASSERT_TRUE(make_test_model::write_model(models_ / "ggml-tiny.en.bin", make_test_model::small_shape(),
                                                 scripted_model()));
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

    static make_test_model::Script scripted_model() {
        make_test_model::Script script;
        script.tokens = make_test_model::tokens_from_sentence("please call me tomorrow.");
        // Padded into the catalogue's size range for tiny.en; the small shape keeps decoding fast.
        script.min_file_bytes = 72000000;
        return script;
    }

    ProcessOptions options() const {
        ProcessOptions opts;
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = models_.string();
        opts.env["QUILLET_VOICE_DICTIONARY_PATH"] = (desktop_->dir() / "dictionary.txt").string();
        opts.env["QUILLET_MODEL_BASE_URL"] = std::nullopt;
        // `dictate` reads whether to transcribe while speaking from the settings file.
        opts.env["QUILLET_VOICE_SETTINGS_PATH"] = (desktop_->dir() / "settings.txt").string();
        opts.env["QUILLET_TRANSCRIBE_WHILE_SPEAKING"] = while_speaking_;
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

    void focus(Process& window, const std::string& entry) {
        window.send("focus " + entry + "\n");
        ASSERT_TRUE(window.wait_for_stdout("focus " + entry, 10s)) << window.out();
    }

    // The entry's text as the window reports it (JSON-quoted).
    void expect_entry_text(Process& window, const std::string& entry, const std::string& quoted) {
        window.send("text " + entry + "\n");
        EXPECT_TRUE(window.wait_for_stdout("text " + entry + " " + quoted + "\n", 10s)) << window.out();
    }

    std::string clipboard_text() {
        auto r = run_process({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
        return r.exit_code == 0 ? r.out : "<empty>";
    }

    // Another application owns the clipboard with "old clipboard" until the test ends.
    std::unique_ptr<Process> own_clipboard() {
        testing_support::write_file(desktop_->dir() / "old.txt", "old clipboard");
        auto owner = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/xclip", "-selection", "clipboard", "-quiet",
                                     (desktop_->dir() / "old.txt").string()},
            ProcessOptions{});
        EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 10s));
        return owner;
    }

    // `quillet-voice [--verbose] dictate --paste --model tiny.en --no-hud --no-sound EXTRA...`,
    // ready for the hold key.
    std::unique_ptr<Process> start_dictate(bool verbose, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{testing_support::quillet_binary()};
        if (verbose) argv.push_back("--verbose");
        for (const char* a : {"dictate", "--paste", "--model", "tiny.en", "--no-hud", "--no-sound"}) argv.push_back(a);
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto dictate = std::make_unique<Process>(argv, options());
        EXPECT_TRUE(dictate->wait_for_stdout("Ctrl-C to quit.", 60s)) << dictate->out();
        return dictate;
    }

    // Ctrl-C, and everything the program wrote.
    testing_support::ProcessResult interrupt(Process& dictate) {
        ::kill(dictate.pid(), SIGINT);
        auto result = dictate.finish(20s);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.term_signal, SIGINT) << "Ctrl-C ends the process as the signal does, after cleaning up";
        return result;
    }

    void play(const fs::path& wav) {
        std::string why;
        ASSERT_TRUE(desktop_->play(wav, why)) << why;
    }

    // Releases the hold key after the sound server went away or stopped answering mid-utterance:
    // that utterance fails, and the next press is answered with the capture failing to start.
    void release_into_a_lost_microphone(Process& dictate, insertion_test::KeyRecorder& keys) {
        keys.fake_key("Alt_L", false);
        EXPECT_TRUE(dictate.wait_for_stderr(
            "[utterance failed: the microphone stopped during the utterance (was the device disconnected?) -- "
            "dropping this utterance]\n",
            30s))
            << dictate.err();
        keys.fake_key("Alt_L", true);
        keys.fake_key("Alt_L", false);
        EXPECT_TRUE(dictate.wait_for_stderr("[capture failed to start: ", 30s)) << dictate.err();
    }

    // A generated sound of `seconds` at 16 kHz mono: "silence", or a sox noise with a volume.
    fs::path sound(const std::string& name, const std::vector<std::string>& synth) {
        const auto path = desktop_->dir() / (name + ".wav");
        std::vector<std::string> argv{"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path.string()};
        argv.insert(argv.end(), synth.begin(), synth.end());
        EXPECT_EQ(run_process(argv).exit_code, 0);
        return path;
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    fs::path models_;
    fs::path speech_;
    std::optional<std::string> while_speaking_;
};

TEST_F(DictateE2e, HoldSpeakReleasePastesIntoTheFocusedEntryAndRestoresTheClipboard) {
    auto window = start_window();
    auto owner = own_clipboard();
    ASSERT_EQ(clipboard_text(), "old clipboard");

    auto dictate = start_dictate(false);
    focus(*window, "plain");

    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);
    play(speech_);
    keys.fake_key("Alt_L", false);

    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    ASSERT_TRUE(dictate->wait_for_stdout("speech-end-to-text:", 30s)) << dictate->out();
    // The old clipboard comes back once the entry has fetched the transcript.
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "old clipboard"; }, 10s)) << clipboard_text();

    const auto result = interrupt(*dictate);
    const std::string& out = result.out;
    EXPECT_EQ(out.rfind("quillet-voice dictate -- mode=Ptt  paste=true\n\nChecking permissions...\n", 0), 0u) << out;
    EXPECT_NE(out.find("mic: "), std::string::npos) << out;
    EXPECT_NE(out.find("hold left Alt to talk (Ptt mode), auto-paste ON\nCtrl-C to quit.\n\n"),
              std::string::npos)
        << out;
    // Standard output is a pipe here, so the transcript is reported by its counts only.
    EXPECT_NE(out.find("> [4 words, 24 chars]\n  [copied to clipboard + pasted (Ctrl+V)]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Please call"), std::string::npos) << out;
}

// The hold key as a Wayland desktop's key binding drives it: `quillet-voice ptt press` and
// `ptt release` around the speech, over the session bus, while the keyboard is not listened to.
TEST_F(DictateE2e, PttCommandsAroundSpeechPasteIntoTheFocusedEntry) {
    auto window = start_window();
    auto dictate = start_dictate(false, {"--hold-key-source", "ptt"});
    focus(*window, "plain");

    auto ptt = [](const char* word) {
        auto r = run_process({testing_support::quillet_binary(), "ptt", word});
        EXPECT_EQ(r.exit_code, 0) << word << ": " << r.err;
        EXPECT_EQ(r.err, "") << word;
    };
    ptt("press");
    play(speech_);
    ptt("release");

    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    const auto result = interrupt(*dictate);
    EXPECT_NE(result.out.find("hold left Alt to talk (Ptt mode), auto-paste ON\nlistening for `quillet-voice "
                              "ptt press` / `ptt release` (or `ptt toggle`) from a key binding of your desktop\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(REPORT), std::string::npos) << result.out;
}

// Eight utterances, each pressed 0.3 s after the last release while the earlier ones are still
// being recognised (a model of tiny.en's size takes longer than that): every recording is as long
// as its hold, and eight texts arrive, in order, in the entry.
TEST_F(DictateE2e, BackToBackUtterancesAreRecordedWholeAndAllArrive) {
    ASSERT_TRUE(make_test_model::write_model(models_ / "ggml-tiny.en.bin", make_test_model::tiny_en_shape(),
                                             scripted_model()));
    auto window = start_window();
    auto owner = own_clipboard();
    auto dictate = start_dictate(true);
    focus(*window, "plain");

    constexpr int UTTERANCES = 8;
    std::vector<double> holds_ms;
    {
        insertion_test::KeyRecorder keys;
        for (int i = 0; i < UTTERANCES; ++i) {
            const auto pressed = std::chrono::steady_clock::now();
            keys.fake_key("Alt_L", true);
            play(speech_);
            keys.fake_key("Alt_L", false);
            holds_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
            std::this_thread::sleep_for(300ms);  // the user's pause between sentences
        }
    }
    for (int i = 0; i < UTTERANCES; ++i) {
        ASSERT_TRUE(dictate->wait_for_stdout("speech-end-to-text:", 120s)) << i << "\n" << dictate->out();
    }
    std::string sentences;
    for (int i = 0; i < UTTERANCES; ++i) sentences += "Please call me tomorrow.";
    EXPECT_TRUE(window->wait_for_stdout("changed plain \"" + sentences + "\"", 60s)) << window->out();

    const auto result = interrupt(*dictate);
    // The recorded audio of each utterance, from its verbose timing line, in order.
    std::vector<double> audio_ms;
    for (std::size_t at = result.out.find("| audio "); at != std::string::npos;
         at = result.out.find("| audio ", at + 1)) {
        audio_ms.push_back(std::stod(result.out.substr(at + 8)));
    }
    ASSERT_EQ(audio_ms.size(), static_cast<std::size_t>(UTTERANCES)) << result.out;
    // The hold as the test measured it includes the key's way to the program and the first audio
    // block; nothing of the speech may be missing from the utterances that follow one another. The
    // first opens the program's first stream on a fresh sound-server connection, which a loaded
    // machine can delay by a few hundred milliseconds (the press-to-first-frame bench measures
    // that); it is not back to back with anything.
    for (int i = 1; i < UTTERANCES; ++i) {
        EXPECT_GT(audio_ms[i], holds_ms[i] - 250.0) << "utterance " << i << "\n" << result.out;
    }
    EXPECT_EQ(result.out.find(NOTHING_HEARD), std::string::npos) << result.out;
    EXPECT_EQ(count(result.out, "> [4 words, 24 chars]\n  [copied to clipboard + pasted (Ctrl+V)]\n"),
              static_cast<std::size_t>(UTTERANCES))
        << result.out;
}

// Toggle mode: a tap starts, the next tap stops; the speech comes after the first release, so a
// release that stopped the utterance would leave nothing to hear.
TEST_F(DictateE2e, ToggleModeTwoTapsMakeOneUtterance) {
    auto window = start_window();
    auto dictate = start_dictate(true, {"--mode", "toggle"});
    focus(*window, "plain");

    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
    play(speech_);
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);

    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    ASSERT_TRUE(dictate->wait_for_stdout("speech-end-to-text:", 30s)) << dictate->out();
    const auto result = interrupt(*dictate);
    EXPECT_EQ(result.out.rfind("quillet-voice dictate -- mode=Toggle  paste=true\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("hold left Alt to talk (Toggle mode), auto-paste ON\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(count(result.out, "[context: "), 1u) << "one Start: " << result.out;
    EXPECT_EQ(count(result.out, REPORT), 1u) << result.out;
    EXPECT_EQ(result.out.find(NOTHING_HEARD), std::string::npos) << result.out;
}

// Recognition while speaking, switched on from the environment, in toggle mode: three sentences
// with 0.7 s pauses are recognised one by one while they are spoken (the scripted model says its
// sentence for each), and arrive as one text, inserted once, with the timing line telling how much
// was recognised before the release.
TEST_F(DictateE2e, ToggleModeRecognisesWhileSpeakingAndInsertsOnce) {
    std::vector<std::string> parts;
    const char* sentences[] = {"please call me tomorrow about the quarterly report and the budget",
                               "we will meet on thursday afternoon in the large room upstairs",
                               "remember to bring the printed copies of the launch schedule"};
    for (std::size_t i = 0; i < std::size(sentences); ++i) {
        const auto raw = desktop_->dir() / ("raw" + std::to_string(i) + ".wav");
        const auto part = desktop_->dir() / ("part" + std::to_string(i) + ".wav");
        ASSERT_EQ(run_process({"/usr/bin/espeak-ng", "-w", raw.string(), sentences[i]}).exit_code, 0);
        ASSERT_EQ(run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", part.string(), "pad",
                               i == 0 ? "0.1" : "0", i + 1 == std::size(sentences) ? "0.5" : "0.7"})
                      .exit_code,
                  0);
        parts.push_back(part.string());
    }
    const auto dictation = desktop_->dir() / "dictation.wav";
    std::vector<std::string> join{"/usr/bin/sox"};
    join.insert(join.end(), parts.begin(), parts.end());
    join.push_back(dictation.string());
    ASSERT_EQ(run_process(join).exit_code, 0);

    while_speaking_ = "1";
    auto window = start_window();
    auto dictate = start_dictate(true, {"--mode", "toggle"});
    focus(*window, "plain");

    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
    play(dictation);
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);

    EXPECT_TRUE(window->wait_for_stdout(
        "changed plain \"Please call me tomorrow. please call me tomorrow. please call me tomorrow.\"", 60s))
        << window->out();
    ASSERT_TRUE(dictate->wait_for_stdout("speech-end-to-text:", 30s)) << dictate->out();
    const auto result = interrupt(*dictate);
    EXPECT_EQ(count(result.out, "> [12 words, 74 chars]\n  [copied to clipboard + pasted (Ctrl+V)]\n"), 1u) << result.out;
    EXPECT_EQ(count(window->out(), "changed plain"), 1u) << "one insertion: " << window->out();
    EXPECT_NE(result.out.find(" s audio recognised before release\n"), std::string::npos) << result.out;
}

// Shift joining the hold makes it a chord: the utterance is thrown away. A tap afterwards is the
// barrier: its nothing-heard answer comes after anything the cancelled utterance could have sent.
TEST_F(DictateE2e, AModifierJoiningTheHoldCancelsIt) {
    auto window = start_window();
    auto owner = own_clipboard();
    auto dictate = start_dictate(true);
    focus(*window, "plain");

    insertion_test::KeyRecorder keys;
    keys.fake_key("Alt_L", true);
    ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
    play(speech_);
    keys.fake_key("Shift_L", true);
    keys.fake_key("Shift_L", false);
    keys.fake_key("Alt_L", false);
    ASSERT_TRUE(dictate->wait_for_stdout("[cancelled: another modifier joined while the hold key was down]\n", 30s))
        << dictate->out();

    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    ASSERT_TRUE(dictate->wait_for_stdout(NOTHING_HEARD, 30s)) << dictate->out();

    expect_entry_text(*window, "plain", "\"\"");
    EXPECT_EQ(window->out().find("changed "), std::string::npos) << window->out();
    EXPECT_EQ(clipboard_text(), "old clipboard");
    const auto result = interrupt(*dictate);
    EXPECT_EQ(result.out.find("> ["), std::string::npos) << result.out;
}

// Utterances without a voice in them, one program for all: each gives the nothing-heard line and
// touches neither the entry nor the clipboard.
TEST_F(DictateE2e, NoSpeechIsNothingHeard) {
    auto window = start_window();
    auto owner = own_clipboard();
    struct Case {
        const char* name;
        fs::path audio;  // played while the key is held; empty: released at once
    };
    const Case cases[] = {
        {"a tap shorter than the first audio callback", {}},
        {"silence", sound("silence", {"trim", "0", "1.5"})},
        {"room noise", sound("noise", {"synth", "1.5", "brownnoise", "vol", "0.03"})},
    };
    auto dictate = start_dictate(true);
    focus(*window, "plain");

    insertion_test::KeyRecorder keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys.fake_key("Alt_L", true);
        if (!c.audio.empty()) {
            ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
            play(c.audio);
        }
        keys.fake_key("Alt_L", false);
        ASSERT_TRUE(dictate->wait_for_stdout(NOTHING_HEARD, 60s)) << dictate->out();
    }

    expect_entry_text(*window, "plain", "\"\"");
    EXPECT_EQ(window->out().find("changed "), std::string::npos) << window->out();
    EXPECT_EQ(clipboard_text(), "old clipboard");
    const auto result = interrupt(*dictate);
    EXPECT_EQ(count(result.out, NOTHING_HEARD), std::size(cases)) << result.out;
    EXPECT_EQ(result.out.find("> ["), std::string::npos) << result.out;
}

// The focus at release decides: a password entry then gets nothing, not even the clipboard.
TEST_F(DictateE2e, APasswordEntryFocusedAtReleaseGetsNothing) {
    auto window = start_window();
    auto owner = own_clipboard();
    struct Case {
        const char* name;
        const char* at_press;
    };
    const Case cases[] = {
        {"focused throughout", "password"},
        {"focused during the hold", "plain"},
    };
    auto dictate = start_dictate(true);

    insertion_test::KeyRecorder keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        focus(*window, c.at_press);
        keys.fake_key("Alt_L", true);
        ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
        play(speech_);
        focus(*window, "password");
        keys.fake_key("Alt_L", false);
        ASSERT_TRUE(dictate->wait_for_stdout(std::string(REPORT) +
                                                 "  [insertion refused: SecureField -- nothing was typed or copied to "
                                                 "the clipboard (this is a known secure field)]\n",
                                             60s))
            << dictate->out();
        EXPECT_EQ(clipboard_text(), "old clipboard");
    }

    expect_entry_text(*window, "password", "\"\"");
    expect_entry_text(*window, "plain", "\"\"");
    EXPECT_EQ(window->out().find("changed "), std::string::npos) << window->out();
    EXPECT_EQ(clipboard_text(), "old clipboard");
    const auto result = interrupt(*dictate);
    EXPECT_EQ(result.out.find("[copied to clipboard"), std::string::npos) << result.out;
}

// A model that is not cached is fetched before the microphone is opened. Only the published file
// passes the digest check, so through the program the download can only be seen failing here (a
// successful one is in the worker's tests, which can name the digest).
TEST_F(DictateE2e, AMissingModelIsDownloadedFirstAndAFailedDownloadEndsTheRun) {
    const fs::path empty_cache = desktop_->dir() / "empty-cache";
    testing_support::HttpsServer server(desktop_->dir());
    server.add_file("ggml-tiny.en.bin", testing_support::read_file(models_ / "ggml-tiny.en.bin"));
    struct Case {
        const char* name;
        testing_support::HttpsRoute route;
        std::string error;  // the start of the error line
    };
    const Case cases[] = {
        {"not on the server", {.status = 404},
         "Error: downloading whisper model ggml-tiny.en.bin: model download failed: The requested URL returned "
         "error: 404\n"},
        {"not the published file", {},
         "Error: downloading whisper model ggml-tiny.en.bin: downloaded model SHA-256 mismatch: expected "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_route("/ggml-tiny.en.bin", c.route);
        auto opts = options();
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = empty_cache.string();
        opts.env["QUILLET_MODEL_BASE_URL"] = server.base_url();
        opts.env["CURL_CA_BUNDLE"] = server.cert_file().string();
        opts.env["SSL_CERT_FILE"] = server.cert_file().string();
        const std::size_t requests_before = server.request_paths().size();
        const auto r = run_process({testing_support::quillet_binary(), "dictate", "--model", "tiny.en", "--no-hud",
                                    "--no-sound"},
                                   opts);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("dictionary: "), std::string::npos) << r.out;
        const std::string download_line = "model ggml-tiny.en.bin not cached -- downloading now (one-time)...\n";
        EXPECT_TRUE(r.out.ends_with(download_line)) << r.out;
        EXPECT_EQ(r.out.find("mic: "), std::string::npos) << r.out;
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_EQ(server.request_paths().size(), requests_before + 1);
        EXPECT_FALSE(fs::exists(empty_cache / "ggml-tiny.en.bin"));
    }
}

// The sound server ends in the middle of an utterance: that utterance fails and nothing is
// pasted, the next press says the capture cannot start, and Ctrl-C still ends the program at
// once (a stream on a dead server must not hang the worker or its shut-down).
TEST_F(DictateE2e, TheSoundServerDyingMidUtteranceFailsThatUtteranceOnly) {
    auto dictate = start_dictate(true);
    {
        insertion_test::KeyRecorder keys;
        keys.fake_key("Alt_L", true);
        ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
        play(speech_);
        const pid_t pulseaudio = recorded_pid(desktop_->dir(), "pulseaudio");
        ASSERT_GT(pulseaudio, 0);
        ASSERT_EQ(::kill(pulseaudio, SIGKILL), 0);
        std::this_thread::sleep_for(3s);  // longer than the stream may go quiet before it counts as lost
        release_into_a_lost_microphone(*dictate, keys);
    }
    const auto result = interrupt(*dictate);
    EXPECT_EQ(result.out.find("> ["), std::string::npos) << result.out;
}

// The sound server stops answering (stopped, not ended) in the middle of an utterance: stopping
// the stream then never returns inside the audio library. The stream is left behind, so the
// utterance fails, the next press is answered (the sound system is not answering), and Ctrl-C
// ends the program at once.
TEST_F(DictateE2e, AHungSoundServerFailsTheUtteranceAndLeavesTheProgramResponsive) {
    auto dictate = start_dictate(true);
    const pid_t pulseaudio = recorded_pid(desktop_->dir(), "pulseaudio");
    ASSERT_GT(pulseaudio, 0);
    {
        insertion_test::KeyRecorder keys;
        keys.fake_key("Alt_L", true);
        ASSERT_TRUE(dictate->wait_for_stdout("[context: ", 30s)) << dictate->out();
        play(speech_);
        ASSERT_EQ(::kill(pulseaudio, SIGSTOP), 0);
        release_into_a_lost_microphone(*dictate, keys);
    }
    const auto started = std::chrono::steady_clock::now();
    const auto result = interrupt(*dictate);
    ::kill(pulseaudio, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(result.out.find("> ["), std::string::npos) << result.out;
}

// The X server ends while dictate runs: losing the display ends the program with the hold key's
// error, its worker joined, within seconds.
TEST_F(DictateE2e, TheDisplayGoingAwayEndsItWithoutHanging) {
    auto dictate = start_dictate(true);
    {
        insertion_test::KeyRecorder keys;
        keys.fake_key("Alt_L", true);
        keys.fake_key("Alt_L", false);
        ASSERT_TRUE(dictate->wait_for_stdout(NOTHING_HEARD, 30s)) << dictate->out();
    }  // the test's own X connection is closed before the server goes

    const pid_t xvfb = recorded_pid(desktop_->dir(), "Xvfb");
    ASSERT_GT(xvfb, 0);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(xvfb, SIGKILL), 0);
    const auto result = dictate->finish(20s);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.ends_with(
        "[the OS stopped delivering hold-key events -- re-arming]\n"
        "Error: re-arming the hold key: could not create the input event tap. This is the expected failure when no X "
        "display with XInput 2.2 can be reached: run quillet-voice inside the X session (DISPLAY set, for example "
        "DISPLAY=:0) on an X server that offers XInput 2.2, then re-run.\n"))
        << result.err;
    EXPECT_EQ(result.out.find("> ["), std::string::npos) << result.out;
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
