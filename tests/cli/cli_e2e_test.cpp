// The built binary as a user runs it: help and version texts, exit statuses, dispatch.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

using testing_support::quillet_binary;
using testing_support::run_process;

namespace {

// Every default path inside `home`, and no desktop to reach.
testing_support::ProcessOptions options_in(const testing_support::TempDir& home) {
    testing_support::ProcessOptions opts;
    opts.env["HOME"] = home.path().string();
    opts.env["XDG_CONFIG_HOME"] = (home / "config").string();
    opts.env["XDG_DATA_HOME"] = (home / "data").string();
    opts.env["XDG_STATE_HOME"] = (home / "state").string();
    opts.env["QUILLET_VOICE_CRASH_DIR"] = (home / "crashes").string();
    opts.env["QUILLET_VOICE_LOG_PATH"] = std::nullopt;
    opts.env["DISPLAY"] = std::nullopt;
    return opts;
}

testing_support::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), quillet_binary());
    testing_support::TempDir home;
    return run_process(args, options_in(home));
}

}  // namespace

TEST(CliBinary, VersionLine) {
    auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "quillet-voice 0.1.1\n");
}

TEST(CliBinary, HelpListsTheTenSubcommandsInOrder) {
    auto r = run({"--help"});
    ASSERT_EQ(r.exit_code, 0);
    const char* names[] = {"transcribe", "dictate", "command", "models", "device-tier",
                           "bench", "settings", "onboarding", "diagnostics", "update-check"};
    std::size_t at = r.out.find("Subcommands:");
    ASSERT_NE(at, std::string::npos) << r.out;
    for (const char* n : names) {
        std::size_t next = r.out.find(std::string("\n  ") + n + " ", at);
        ASSERT_NE(next, std::string::npos) << n;
        at = next + 1;
    }
    EXPECT_NE(r.out.find("quillet-voice: the MVP CLI binary. Wires voice-audio (capture/decode) -> voice-asr-whisper"),
              std::string::npos);
    EXPECT_NE(r.out.find("--verbose                   Show stage timings (capture -> asr -> normalize -> insert) "
                         "on stderr. SPEC.md's latency budget is the whole point of this MVP -- this flag is how you "
                         "see where the time actually goes"),
              std::string::npos);
}

TEST(CliBinary, SubcommandHelpShowsExactTexts) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{"transcribe", "--help"},
         {"Transcribe an audio file end to end through the real local pipeline (decode -> whisper.cpp -> bias layer 2 "
          "+ normalizer). Fully verifiable, no permissions required",
          "--app-kind APP_KIND:{code,ai,terminal,prose} [default: prose]", "--model MODEL:{tiny.en,base.en}",
          "WAV file to transcribe. Any sample rate / channel count / integer or float PCM bit depth is decoded and "
          "resampled to 16 kHz mono",
          "Pass this flag to reproduce the old single-shot-always behavior (and its known content-drop) instead"}},
        {{"dictate", "--help"},
         {"Suppress the floating waveform panel and run headless", "Suppress the press/release tones",
          "Synthesize a ⌘V keystroke after writing to the clipboard. Requires the Accessibility grant. Off by default",
          "Explicit, redundant-with-the-default spelling of \"do not synthesize a keystroke\" -- accepted so "
          "`--clipboard-only` and `--paste` read as the mutually exclusive pair the spec describes",
          "Which bare modifier to hold while talking. A lone modifier cannot be expressed as a ",
          "left-option: Left Option/Alt — the default. The right-hand Option is the one more often used for typing "
          "special characters"}},
        {{"command", "--help"},
         {"The utterance to run through the command spine, e.g. \"open Slack\"",
          "Comma-separated user Shortcut names the utterance's ShortcutName slot may resolve against"}},
        {{"models", "--help"},
         {"Download (or confirm already cached) a specific model",
          "Print only the cache directory path (useful for scripting)"}},
        {{"bench", "record", "--help"},
         {"Only record this one prompt id (overrides `--kind`/`--tag`)", "--kind KIND:{dictation,command,adversarial}",
          "Directory takes are written under, as `<id>.wav`"}},
        {{"bench", "score", "--help"},
         {"Which cached whisper.cpp model to score with",
          "Label for the results table's \"Config\" column (SPEC §7 run-matrix vocabulary, e.g. \"local base.en, bias "
          "layer 2\")"}},
        {{"diagnostics", "--help"},
         {"Turn off the diagnostics-upload opt-in (the default state)",
          "Write the bundle to this path instead of the default "
          "`~/.local/state/quillet/quillet-voice-diagnostics-<time>.txt`"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 0);
        for (const auto& t : c.texts) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n---\n" << r.out;
    }
}

TEST(CliBinary, BenchAloneShowsBenchHelpAndExitsTwo) {
    auto r = run({"bench"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Record and score the WP-V0.0 / COMMANDS-SPEC C0.0 bench corpora"), std::string::npos);
    EXPECT_NE(r.err.find("record"), std::string::npos);
    EXPECT_NE(r.err.find("score"), std::string::npos);
}

TEST(CliBinary, UsageErrorsExitTwoWithAMessage) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"--verbose"}, {"transcribe", "--model", "Tiny.en", "x.wav"}, {"frobnicate"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.term_signal, 0);
    }
}

TEST(CliBinary, HandlerErrorsPrintChainAndExitOne) {
    auto r = run({"onboarding"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: could not open the onboarding window: cannot open the X display (is DISPLAY set?)\n");
}

// No arguments: the agent. Started from a pipe it logs to its file; with no desktop at all the
// wizard cannot open, and instead of refusing it waits for what it needs until it is ended.
TEST(CliBinary, NoArgumentsTakesTheAgentPath) {
    testing_support::TempDir home;
    testing_support::Process agent({quillet_binary()}, options_in(home));
    const auto log = home / "state" / "quillet" / "quillet-voice.log";
    auto logged = [&] { return std::filesystem::exists(log) ? testing_support::read_file(log) : std::string(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (logged().find("waiting for permissions.") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling the log against a deadline
    ::kill(agent.pid(), SIGTERM);
    auto r = agent.finish(std::chrono::seconds(20));
    EXPECT_EQ(r.term_signal, SIGTERM);
    const std::string text = logged();
    EXPECT_EQ(text.rfind("\n=== quillet-voice agent starting ===\nlog: " + log.string() + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("[onboarding wizard failed to open: could not open the onboarding window: cannot open the X "
                        "display (is DISPLAY set?)]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("waiting for permissions."), std::string::npos) << text;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(CliBinary, DeviceTierPrintsSixLines) {
    auto r = run({"device-tier"});
    ASSERT_EQ(r.exit_code, 0);
    const char* labels[] = {"architecture     : ", "chip             : ", "cores            : ",
                            "memory           : ", "OS               : ", "GPU (whisper)    : "};
    std::size_t pos = 0;
    for (const char* l : labels) {
        ASSERT_EQ(r.out.compare(pos, std::string(l).size(), l), 0) << r.out;
        pos = r.out.find('\n', pos) + 1;
    }
    EXPECT_EQ(pos, r.out.size());
    EXPECT_NE(r.out.find("total"), std::string::npos);
    EXPECT_NE(r.out.find(" GB\n"), std::string::npos);
}
