// The built binary as a user runs it: help and version texts, exit statuses, dispatch.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

using testing_support::quillet_binary;
using testing_support::run_process;

namespace {

// Every default path inside `home`, and no desktop to reach.
testing_support::ProcessOptions options_in(const testing_support::TempDir& home) {
    // An entry set to nullopt is removed from the program's environment. Without that, a log path
    // or a display inherited from the shell running the tests would leak in and change the
    // results.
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

// Each call gets a fresh home that lasts only until the program has ended. Tests that look at
// files afterwards, or need to know the paths, keep a TempDir of their own.
testing_support::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), quillet_binary());
    testing_support::TempDir home;
    return run_process(args, options_in(home));
}

}  // namespace

TEST(CliBinary, VersionLine) {
    auto r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    // The whole output is compared, so this text has to change together with the version number.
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
        // Each search starts after the previous hit, so the names must appear in this order. The
        // line break and two spaces in front, with a space behind, match an entry of the list and
        // not the same word inside a description. Further entries between these would not fail the
        // test.
        std::size_t next = r.out.find(std::string("\n  ") + n + " ", at);
        ASSERT_NE(next, std::string::npos) << n;
        at = next + 1;
    }
    EXPECT_EQ(r.out.rfind("quillet-voice: dictation that stays on this computer. Hold a key, speak, release", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("--verbose                   Also print how long each step took (recording, recognition, "
                         "clean-up, pasting) on standard error\n"),
              std::string::npos)
        << r.out;
}

// Every help screen a user can ask for, from both programs: written for the user of this build,
// without the names of design documents, source code or another operating system's places.
TEST(CliBinary, HelpSpeaksToTheUser) {
    // The empty entry stands for the top-level help. Without it and the two bench screens, eleven
    // subcommands remain, the number expected at the end of the test.
    const std::vector<std::vector<std::string>> screens = {
        {},           {"transcribe"}, {"dictate"}, {"command"},  {"models"},      {"device-tier"},
        {"bench"},    {"bench", "record"}, {"bench", "score"}, {"settings"}, {"onboarding"},
        {"diagnostics"}, {"update-check"}, {"ptt"}};
    const char* banned[] = {"SPEC", "DECISIONS", "MVP", "WP-V0", "this Mac", "macOS", "Metal", "~/Library",
                            "Library/Application Support", "module doc", "doc comment", "::", "⌘", "⌥",
                            "Accessibility grant", "LONG_FORM_WARN", "ChunkingConfig", "voice-asr", "voice_"};
    testing_support::TempDir home;
    std::size_t subcommands_listed = 0;
    const std::string desktop = (std::filesystem::path(quillet_binary()).parent_path() / "quillet-voice-desktop").string();
    for (const std::string& program : {quillet_binary(), desktop}) {
        // Taken by value because the program and --help are added to it, while the list itself is
        // used again for the second program.
        for (auto args : screens) {
            SCOPED_TRACE(program + " " + (args.empty() ? "" : args[0] + (args.size() > 1 ? " " + args[1] : "")));
            args.insert(args.begin(), program);
            args.push_back("--help");
            auto r = run_process(args, options_in(home));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            for (const char* word : banned) EXPECT_EQ(r.out.find(word), std::string::npos) << word << "\n" << r.out;
            // Two arguments mean the program and --help alone, so this is the top-level screen.
            // The counter restarts for each program, and the value checked after the loops is
            // therefore the one from the desktop program, which runs last.
            if (args.size() == 2) {
                std::istringstream list(r.out.substr(r.out.find("Subcommands:")));
                subcommands_listed = 0;
                // A line counts when it starts with at least two spaces, so a description wrapped
                // onto an indented second line would raise the number too.
                for (std::string line; std::getline(list, line);) subcommands_listed += line.rfind("  ", 0) == 0;
            }
        }
    }
    // A command added later gets its help checked here too.
    EXPECT_EQ(subcommands_listed, 11u);
}

TEST(CliBinary, SubcommandHelpShowsExactTexts) {
    testing_support::TempDir home;
    // options_in hands these same folders to the program, so the expected texts can contain the
    // full paths that the help is meant to show.
    const std::string config = (home / "config").string(), state = (home / "state").string(),
                      data = (home / "data").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> texts;
    };
    // A text that ends in a line break also fixes what comes last on its line. The one for
    // settings, for example, fails if anything follows the file name.
    const Case cases[] = {
        {{"transcribe", "--help"},
         {"Transcribe a WAV file and print the text. Works without a microphone, a desktop or any permission",
          "--app-kind APP_KIND:{code,ai,terminal,prose} [default: prose]", "--model MODEL:{tiny.en,base.en}",
          "The WAV file to transcribe: any sample rate, any number of channels, integer or floating-point samples",
          "Downloaded into " + data + "/quillet/models the first time it is needed",
          "--no-dictionary             Do not use your dictionary (" + config + "/quillet/dictionary.txt)\n"}},
        {{"dictate", "--help"},
         {"Your dictionary of names, jargon and replacements is " + config + "/quillet/dictionary.txt (set "
          "QUILLET_VOICE_DICTIONARY_PATH to use another file)",
          "Do not show the microphone level panel while listening",
          "Paste the text for you with Ctrl+V (Ctrl+Shift+V in a terminal) and put your previous clipboard back",
          "--paste Excludes: --clipboard-only", "--clipboard-only Excludes: --paste",
          "--hold-key HOLD_KEY:{left-option,right-option,either-option,fn,right-command,left-control,right-control} "
          "[default: left-option]",
          "  - left-option (also left-alt): the left Alt key (the default; the right one often types special "
          "characters)\n",
          "  - right-option (also right-alt, altgr): the right Alt key, or AltGr\n",
          "  - right-command (also right-super): the right Super (Windows) key\n",
          "  - toggle: tap the key to start listening and tap it again to stop\n"}},
        {{"command", "--help"},
         {"The command's words, in quotes, for example \"open Slack\"",
          "Names of shortcuts the command may run, separated by commas"}},
        {{"models", "--help"},
         {"--download DOWNLOAD:{tiny.en,base.en}",
          "Print only the folder the models are kept in (" + data + "/quillet/models), for scripts"}},
        {{"bench", "record", "--help"},
         {"Only the prompt with this id (--kind and --tag are then ignored)",
          "--kind KIND:{dictation,command,adversarial}", "The folder the takes are saved in, as <id>.wav",
          "--prompts PROMPTS [default: fixtures/voice/prompts/prompts.json]"}},
        {{"bench", "score", "--help"},
         {"The speech model to score", "--wer-harness WER_HARNESS [default: fixtures/voice/wer.ts]",
          "Also use your dictionary (" + config + "/quillet/dictionary.txt)"}},
        {{"settings", "--help"}, {"Settings are saved in " + config + "/quillet/settings.txt\n"}},
        {{"diagnostics", "--help"},
         {"Withdraw that agreement (the default)",
          "Write the report to this file instead of " + state + "/quillet/quillet-voice-diagnostics-<time>.txt\n",
          "(kept in " + config + "/quillet/diagnostics.txt)"}},
    };
    auto opts = options_in(home);
    opts.env["QUILLET_VOICE_CRASH_DIR"] = std::nullopt;  // the bundle's default folder is the crash folder's parent
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto args = c.args;
        args.insert(args.begin(), quillet_binary());
        auto r = run_process(args, opts);
        EXPECT_EQ(r.exit_code, 0);
        // EXPECT lets the loop go on, so a single run reports all the texts that are missing from
        // a screen.
        for (const auto& t : c.texts) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n---\n" << r.out;
    }
}

// Without XDG_CONFIG_HOME the files are under ~/.config, and the help says so.
TEST(CliBinary, HelpPathsFollowTheHomeFolder) {
    testing_support::TempDir home;
    auto opts = options_in(home);
    opts.env["XDG_CONFIG_HOME"] = std::nullopt;
    auto r = run_process({quillet_binary(), "settings", "--help"}, opts);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Settings are saved in " + (home / ".config/quillet/settings.txt").string() + "\n"),
              std::string::npos)
        << r.out;
}

// Without HOME the home folder comes from the password database; a user without one there is
// refused with the reason, and nothing falls back to the shared temporary folder.
TEST(CliBinary, WithoutHomeTheAccountsHomeFolderOrARefusal) {
    testing_support::TempDir home;
    auto opts = options_in(home);
    // Not only HOME has to go. Each of the other variables names a folder directly, and a folder
    // given that way could be used without the home folder being looked up at all.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "QUILLET_VOICE_CRASH_DIR",
                          "QUILLET_WHISPER_MODEL_DIR"})
        opts.env[v] = std::nullopt;
    // An account may lack an entry or have an empty home folder, and this half is then left out.
    // getpwuid returns a pointer to storage that a later call may overwrite, so the entry is used
    // only inside this block.
    if (struct passwd* me = ::getpwuid(::getuid()); me != nullptr && me->pw_dir != nullptr && *me->pw_dir != '\0') {
        auto r = run_process({quillet_binary(), "models", "--path"}, opts);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, (std::filesystem::path(me->pw_dir) / ".local/share/quillet/models").string() + "\n");
    }

    // A user id without a password entry needs root to switch to; setpriv replaces itself with
    // the program, so the status is the program's.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the program as a user without a password entry";
    // The number still fits a signed 32-bit integer, and the next line makes sure that no account
    // on this machine has it.
    constexpr unsigned NO_SUCH_USER = 2147480000u;
    ASSERT_EQ(::getpwuid(NO_SUCH_USER), nullptr);
    for (std::vector<std::string> args : {std::vector<std::string>{"models", "--path"}, {"device-tier"}, {"command", "open Slack"}}) {
        SCOPED_TRACE(args[0]);
        // The group id is changed along with the user id, and root's supplementary groups are
        // dropped, so the program keeps none of root's group rights. setpriv is named by full path
        // and comes before the binary, whose own arguments follow.
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(NO_SUCH_USER),
                                   "--regid=" + std::to_string(NO_SUCH_USER), "--clear-groups", quillet_binary()});
        auto r = run_process(args, opts);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        // The refusal goes to standard error alone, so a script that reads the output of models
        // --path gets an empty string and not a wrong folder.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: cannot find your home folder: HOME is not set and user id " +
                             std::to_string(NO_SUCH_USER) +
                             " has no home folder in the password database; set HOME and try again\n");
    }
}

// Asking for help with --help prints to standard output and exits 0. Here the help is shown
// because a subcommand is missing, so it goes to standard error with the status of a usage error.
TEST(CliBinary, BenchAloneShowsBenchHelpAndExitsTwo) {
    auto r = run({"bench"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Record and score test recordings to measure recognition accuracy"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("record"), std::string::npos);
    EXPECT_NE(r.err.find("score"), std::string::npos);
}

// The three cases are an option without a subcommand, a model name in the wrong case and an
// unknown subcommand. The WAV file need not exist, since the arguments are refused before it is
// opened. A term_signal of 0 shows that the program ended by itself and was not killed by a crash.
TEST(CliBinary, UsageErrorsExitTwoWithAMessage) {
    for (auto args : std::vector<std::vector<std::string>>{
             {"--verbose"}, {"transcribe", "--model", "Tiny.en", "x.wav"}, {"frobnicate"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.term_signal, 0);
    }
}

// options_in removes DISPLAY, so the window cannot open. The message gives the outer error first
// and its cause after a colon. Status 1 sets a failed command apart from the 2 of a usage error.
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
    // The agent may not have created its log yet when the polling starts, so a missing file reads
    // as empty text.
    auto logged = [&] { return std::filesystem::exists(log) ? testing_support::read_file(log) : std::string(); };
    // The deadline only bounds the wait. If the line never appears, the loop ends, the agent is
    // still told to stop, and the checks below fail with the log's content in the message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (logged().find("waiting for permissions.") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling the log against a deadline
    ::kill(agent.pid(), SIGTERM);
    auto r = agent.finish(std::chrono::seconds(20));
    // Being ended by the signal shows that the agent was still waiting. Had it given up when the
    // wizard failed, it would have exited with a status of its own.
    EXPECT_EQ(r.term_signal, SIGTERM);
    const std::string text = logged();
    // The log starts with this header and its own path, so the position must be 0 and nothing may
    // be written before it.
    EXPECT_EQ(text.rfind("\n=== quillet-voice agent starting ===\nlog: " + log.string() + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("[onboarding wizard failed to open: could not open the onboarding window: cannot open the X "
                        "display (is DISPLAY set?)]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("waiting for permissions."), std::string::npos) << text;
    // With its output going to a pipe, the agent writes its messages to the log and leaves
    // standard output empty.
    EXPECT_TRUE(r.out.empty()) << r.out;
    // It holds what the agent reports: readable by the user alone.
    EXPECT_EQ(std::filesystem::status(log).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CliBinary, DeviceTierPrintsSixLines) {
    auto r = run({"device-tier"});
    ASSERT_EQ(r.exit_code, 0);
    const char* labels[] = {"architecture     : ", "chip             : ", "cores            : ",
                            "memory           : ", "OS               : ", "GPU (whisper)    : "};
    std::size_t pos = 0;
    // pos stands at the start of a line, so each label must open its own line. After the sixth,
    // pos must equal the length of the output, which rules out a seventh line. If a line break is
    // missing, find returns npos and adding 1 wraps to 0, so the next check compares against the
    // top of the output and fails.
    for (const char* l : labels) {
        ASSERT_EQ(r.out.compare(pos, std::string(l).size(), l), 0) << r.out;
        pos = r.out.find('\n', pos) + 1;
    }
    EXPECT_EQ(pos, r.out.size());
    EXPECT_NE(r.out.find("total"), std::string::npos);
    EXPECT_NE(r.out.find(" GB\n"), std::string::npos);
}
