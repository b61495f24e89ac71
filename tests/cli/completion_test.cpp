// The bash completion file, run by bash as the shell would: it offers the commands and, for each
// command, exactly the options its help lists, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/parser.h"
#include "support/process.h"

namespace {

using Words = std::set<std::string>;

// What bash offers for `line`, completed at its end (a trailing space starts a new word).
Words complete(const std::string& line) {
    // The path points into the source tree, so the test reads the checked-in completion file and
    // not an installed copy.
    const std::string file =
        (std::filesystem::path(testing_support::source_dir()) / "packaging/linux/quillet-voice.bash-completion").string();
    // The script does by hand what the shell does before it calls a completion function. `read
    // -ra` drops the trailing space, so an empty word is appended to stand for the new word:
    // "quillet-voice " becomes two words, the second empty, with COMP_CWORD 1. The steps are
    // joined by `&&`, so a failure in any of them reaches the exit code checked below.
    const std::string script =
        "source \"$1\" && read -ra COMP_WORDS <<<\"$2\" && { [[ $2 != *' ' ]] || COMP_WORDS+=(''); } && "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _quillet_voice && printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The word "bash" fills $0, which makes the file $1 and the line $2. Passing them as arguments
    // keeps spaces and quotes in them out of the script's own syntax.
    auto r = testing_support::run_process({"/bin/bash", "-c", script, "bash", file, line});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Words words;
    std::istringstream lines(r.out);
    // With no candidates printf still prints one blank line, so blank lines are skipped and the
    // result is an empty set. The set also drops order and duplicates.
    for (std::string w; std::getline(lines, w);)
        if (!w.empty()) words.insert(w);
    return words;
}

std::string help_of(std::vector<std::string> args) {
    args.push_back("--help");
    std::ostringstream out, err;
    cli::parse(args, out, err);
    return out.str();
}

// The long options a help screen lists ("  --model MODEL...", "  -h,--help ...").
Words long_options(const std::string& help) {
    // The dash must follow exactly two spaces, so description text indented further is not taken
    // for an option. "  -h,--help" yields "--help", the captured group without the short form.
    static const std::regex OPTION(R"(^  (?:-[A-Za-z],)?(--[a-z][a-z-]*))");
    Words words;
    std::istringstream lines(help);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, OPTION)) words.insert(m[1]);
    return words;
}

// The commands listed under "Subcommands:".
Words commands(const std::string& help) {
    Words words;
    // Without the heading, find gives npos and substr throws, which fails the test instead of
    // comparing an empty set.
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    // The name runs from column 2 to the next space: in "  bench  ..." that space is at 7, so 5
    // characters are taken. The heading is not indented and is passed over.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  ", 0) == 0) words.insert(line.substr(2, line.find(' ', 2) - 2));
    return words;
}

TEST(BashCompletion, OffersTheCommandsHelpLists) {
    const std::string help = help_of({});
    EXPECT_EQ(complete("quillet-voice "), commands(help));
    EXPECT_EQ(complete("quillet-voice di"), (Words{"dictate", "diagnostics"}));
    EXPECT_EQ(complete("quillet-voice --verbose dic"), (Words{"dictate"}));
    EXPECT_EQ(complete("quillet-voice bench "), commands(help_of({"bench"})));
    EXPECT_EQ(complete("quillet-voice --"), long_options(help));
}

TEST(BashCompletion, OffersEachCommandsOptions) {
    // This list is written by hand, so a new command is covered only once it is added here. Nested
    // commands are given as two words.
    const std::vector<std::vector<std::string>> commands = {
        {"transcribe"}, {"dictate"},  {"command"},    {"models"},     {"device-tier"},  {"bench", "record"},
        {"bench", "score"}, {"settings"}, {"onboarding"}, {"diagnostics"}, {"update-check"}, {"ptt"}};
    for (const auto& c : commands) {
        std::string line = "quillet-voice";
        for (const auto& w : c) line += " " + w;
        SCOPED_TRACE(line);
        Words want = long_options(help_of(c));
        want.insert("--verbose");  // the global option, accepted after the command too
        EXPECT_EQ(complete(line + " --"), want);
    }
}

TEST(BashCompletion, OffersTheValuesOfAnOption) {
    struct Case {
        const char* line;
        Words want;
    };
    // These sets are literals, not read from help, so a changed value must be changed here as
    // well. The last row checks that options are offered again once `--model` has its value.
    const Case cases[] = {
        {"quillet-voice transcribe --model ", {"tiny.en", "base.en"}},
        {"quillet-voice transcribe --app-kind ", {"code", "ai", "terminal", "prose"}},
        {"quillet-voice dictate --mode ", {"ptt", "toggle"}},
        {"quillet-voice dictate --hold-key right-", {"right-option", "right-command", "right-control"}},
        {"quillet-voice models --download ", {"tiny.en", "base.en"}},
        {"quillet-voice bench record --kind ", {"dictation", "command", "adversarial"}},
        {"quillet-voice dictate --hold-key-source ", {"auto", "x11", "ptt", "evdev", "portal"}},
        {"quillet-voice ptt ", {"press", "release", "toggle", "cancel"}},
        {"quillet-voice dictate --model tiny.en --", {"--mode", "--hold-key", "--hold-key-source", "--no-hud", "--no-sound", "--paste",
                                                      "--clipboard-only", "--model", "--help", "--verbose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(complete(c.line), c.want);
    }
}

}  // namespace
