// The grammar in-process: what each command line parses into, and which ones are usage errors.
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/parser.h"

namespace {

// One parse with everything it wrote, so a test can check the outcome and both streams together.
struct Parsed {
    cli::ParseOutcome outcome;
    std::string out, err;
};

Parsed parse(std::vector<std::string> args) {
    std::ostringstream out, err;
    auto o = cli::parse(args, out, err);
    // The streams are read only after cli::parse has returned, so the strings hold its complete
    // output.
    return {std::move(o), out.str(), err.str()};
}

// Folds the two kinds of outcome into one number: the exit status when parsing ended the program,
// or -1 when it produced a command. Tests compare with -1 before they look into the command.
int exit_status(const Parsed& p) {
    if (auto* e = std::get_if<cli::ParseExit>(&p.outcome)) return e->status;
    return -1;  // parsed into a command
}

// Reaches the arguments of the parsed command. std::get throws if parsing ended in an exit or gave
// a command other than T, so a wrong outcome fails the test. The reference points into `p`, which
// must outlive it.
template <class T>
const T& command(const Parsed& p) {
    return std::get<T>(std::get<cli::Cli>(p.outcome).command);
}

}  // namespace

TEST(CliParser, UsageErrorsExitTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // Each row breaks one rule. Values must match the listed spelling exactly, so "Tiny.en" and
    // the short form "tiny" are both refused, and an utterance of two words must come as one
    // argument, so "open" followed by "slack" is one positional too many.
    const Case cases[] = {
        {"lone --verbose has no subcommand", {"--verbose"}},
        {"model value with a capital", {"transcribe", "--model", "Tiny.en", "x.wav"}},
        {"model alias", {"transcribe", "--model", "tiny", "x.wav"}},
        {"transcribe without a file", {"transcribe"}},
        {"unknown subcommand", {"nope"}},
        {"unknown option", {"models", "--frobnicate"}},
        {"bench without record or score", {"bench"}},
        {"app kind outside the list", {"transcribe", "--app-kind", "Prose", "x.wav"}},
        {"paste and clipboard-only together", {"dictate", "--paste", "--clipboard-only"}},
        {"prompt kind with a capital", {"bench", "record", "--kind", "Dictation"}},
        {"hold key outside the list", {"dictate", "--hold-key", "caps-lock"}},
        {"command without an utterance", {"command"}},
        {"extra positional", {"command", "open", "slack"}},
        {"option value missing", {"transcribe", "x.wav", "--model"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parse(c.args);
        // A usage error has three signs: status 2, a message on the error stream and nothing on
        // standard output.
        EXPECT_EQ(exit_status(p), 2);
        EXPECT_FALSE(p.err.empty());
        EXPECT_TRUE(p.out.empty());
    }
}

TEST(CliParser, HelpAndVersionExitZeroOnStdout) {
    for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"transcribe", "--help"},
                                                           {"bench", "score", "--help"}}) {
        auto p = parse(args);
        EXPECT_EQ(exit_status(p), 0);
        EXPECT_FALSE(p.out.empty());
    }
    for (auto flag : {"--version", "-V"}) {
        auto p = parse({flag});
        EXPECT_EQ(exit_status(p), 0);
        // The whole output is compared, version number and newline included, so this line has to
        // change whenever the reported version does.
        EXPECT_EQ(p.out, "quillet-voice 0.1.1\n");
    }
}

// The flag must land in the same field from either side of the subcommand, and must not be
// swallowed as a second file when it comes last.
TEST(CliParser, GlobalVerboseBeforeOrAfterSubcommand) {
    auto before = parse({"--verbose", "transcribe", "x.wav"});
    auto after = parse({"transcribe", "x.wav", "--verbose"});
    auto none = parse({"transcribe", "x.wav"});
    ASSERT_EQ(exit_status(before), -1);
    ASSERT_EQ(exit_status(after), -1);
    EXPECT_TRUE(std::get<cli::Cli>(before.outcome).verbose);
    EXPECT_TRUE(std::get<cli::Cli>(after.outcome).verbose);
    EXPECT_FALSE(std::get<cli::Cli>(none.outcome).verbose);
    EXPECT_EQ(command<cli::TranscribeArgs>(after).file, "x.wav");
}

TEST(CliParser, TranscribeOptions) {
    // "Kubernetes,Quillet" is split at the comma and the second `--bias-terms` adds to the list
    // instead of replacing it, which gives three terms in the order typed. The file name holds a
    // space and must stay one argument.
    auto p = parse({"transcribe", "--bias-terms", "Kubernetes,Quillet", "--bias-terms", "gRPC", "--app-kind",
                    "terminal", "--model", "tiny.en", "--no-chunking", "--no-dictionary", "a b.wav"});
    ASSERT_EQ(exit_status(p), -1) << p.err;
    const auto& t = command<cli::TranscribeArgs>(p);
    EXPECT_EQ(t.file, "a b.wav");
    EXPECT_EQ(t.bias_terms, (std::vector<std::string>{"Kubernetes", "Quillet", "gRPC"}));
    EXPECT_EQ(t.app_kind, cli::AppKindArg::Terminal);
    EXPECT_EQ(t.model, cli::ModelArg::TinyEn);
    EXPECT_TRUE(t.no_chunking);
    EXPECT_TRUE(t.no_dictionary);

    // With only the file given, the fields show their defaults: prose, base.en and no bias terms.
    auto d = parse({"transcribe", "x.wav"});
    const auto& dt = command<cli::TranscribeArgs>(d);
    EXPECT_EQ(dt.app_kind, cli::AppKindArg::Prose);
    EXPECT_EQ(dt.model, cli::ModelArg::BaseEn);
    EXPECT_TRUE(dt.bias_terms.empty());
}

// The three lists are filled separately: both `--apps` values end up in `apps` as Slack, Mail,
// Notes, while `labels` and `shortcuts` keep one entry each.
TEST(CliParser, CommandListsSplitAtCommasAndRepeat) {
    auto p = parse({"command", "open Slack", "--apps", "Slack,Mail", "--apps", "Notes", "--labels", "Send",
                    "--shortcuts", "Focus"});
    ASSERT_EQ(exit_status(p), -1) << p.err;
    const auto& c = command<cli::CommandArgs>(p);
    EXPECT_EQ(c.utterance, "open Slack");
    EXPECT_EQ(c.apps, (std::vector<std::string>{"Slack", "Mail", "Notes"}));
    EXPECT_EQ(c.labels, (std::vector<std::string>{"Send"}));
    EXPECT_EQ(c.shortcuts, (std::vector<std::string>{"Focus"}));
}

// Goes through the remaining commands, checking options that were given as well as some that were
// left out and must keep their defaults.
TEST(CliParser, DictateBenchDiagnosticsAndModels) {
    auto d = parse({"dictate", "--mode", "toggle", "--hold-key", "right-control", "--no-hud", "--paste"});
    ASSERT_EQ(exit_status(d), -1) << d.err;
    const auto& da = command<cli::DictateArgs>(d);
    EXPECT_EQ(da.mode, cli::DictateMode::Toggle);
    EXPECT_EQ(da.hold_key, voice_live::HoldKey::RightControl);
    EXPECT_TRUE(da.no_hud);
    EXPECT_TRUE(da.paste);
    // `--no-sound` was not on the line, so its flag must stay false although its neighbours were
    // set.
    EXPECT_FALSE(da.no_sound);
    // Linux names of the keys are taken as well.
    for (auto [word, key] : {std::pair{"altgr", voice_live::HoldKey::RightOption},
                             std::pair{"left-alt", voice_live::HoldKey::LeftOption},
                             std::pair{"right-super", voice_live::HoldKey::RightCommand}}) {
        auto a = parse({"dictate", "--hold-key", word});
        ASSERT_EQ(exit_status(a), -1) << a.err;
        EXPECT_EQ(command<cli::DictateArgs>(a).hold_key, key) << word;
    }

    auto r = parse({"bench", "record", "--kind", "adversarial", "--only", "p-01", "--speaker-accent", "en-IN"});
    ASSERT_EQ(exit_status(r), -1) << r.err;
    // The bench command holds a second variant for its own subcommand, so two lookups are needed:
    // first BenchArgs, then the record or score arguments inside it.
    const auto& rec = std::get<cli::RecordArgs>(command<cli::BenchArgs>(r).action);
    EXPECT_EQ(rec.kind, cli::PromptKindArg::Adversarial);
    EXPECT_EQ(rec.only, "p-01");
    // Neither the prompts path nor the corpus version was given, so these two lines pin the
    // defaults. The path is relative, so it depends on the folder the program is started in.
    EXPECT_EQ(rec.prompts, "fixtures/voice/prompts/prompts.json");
    EXPECT_EQ(rec.corpus_version, "0.1.0-bench-record");

    auto s = parse({"bench", "score", "--use-dictionary", "--config-label", "local base.en"});
    ASSERT_EQ(exit_status(s), -1) << s.err;
    const auto& sc = std::get<cli::ScoreArgs>(command<cli::BenchArgs>(s).action);
    EXPECT_TRUE(sc.use_dictionary);
    EXPECT_EQ(sc.config_label, "local base.en");
    // The harness path and the model were left out as well and must show their defaults, next to
    // the two options that were set.
    EXPECT_EQ(sc.wer_harness, "fixtures/voice/wer.ts");
    EXPECT_EQ(sc.model, cli::ModelArg::BaseEn);

    auto g = parse({"diagnostics", "--output", "/tmp/x.txt", "--enable-upload"});
    ASSERT_EQ(exit_status(g), -1) << g.err;
    EXPECT_EQ(command<cli::DiagnosticsArgs>(g).output, std::filesystem::path("/tmp/x.txt"));
    EXPECT_TRUE(command<cli::DiagnosticsArgs>(g).enable_upload);

    auto m = parse({"models", "--download", "tiny.en", "--path"});
    ASSERT_EQ(exit_status(m), -1) << m.err;
    EXPECT_EQ(command<cli::ModelsArgs>(m).download, cli::ModelArg::TinyEn);
    EXPECT_TRUE(command<cli::ModelsArgs>(m).path);

    // These commands need no arguments, so the bare word must parse into a command and not end in
    // a usage error.
    for (const char* bare : {"device-tier", "settings", "onboarding", "update-check"})
        EXPECT_EQ(exit_status(parse({bare})), -1) << bare;
}

// Each model has two spellings: the value form is what the command line accepts, and the debug
// form is the enumerator's name.
TEST(CliParser, ModelArgForms) {
    EXPECT_STREQ(cli::model_arg_value(cli::ModelArg::TinyEn), "tiny.en");
    EXPECT_STREQ(cli::model_arg_value(cli::ModelArg::BaseEn), "base.en");
    EXPECT_STREQ(cli::model_arg_debug(cli::ModelArg::TinyEn), "TinyEn");
    EXPECT_STREQ(cli::model_arg_debug(cli::ModelArg::BaseEn), "BaseEn");
}

TEST(CliParser, StrangeInputNeverCrashes) {
    // The rows cover empty arguments, lone dashes, a very long word, joined short flags and bytes
    // that are not valid UTF-8. The explicit length 8 keeps the text after the embedded zero byte,
    // where a plain literal would end.
    std::vector<std::vector<std::string>> lines = {
        {"", ""}, {"--"}, {"-"}, {"transcribe", "--", "--verbose"}, {std::string(100000, 'x')},
        {"command", std::string("\xff\xfe\x00 bad", 8)}, {"--verbose=yes"}, {"-Vh"}, {"bench", "record", "score"},
    };
    for (const auto& args : lines) {
        auto p = parse(args);
        int status = exit_status(p);
        // Which of the three results a line gives is left open. The test asks only that parsing
        // returns, without a crash or an exception, and with a status the other tests know.
        EXPECT_TRUE(status == -1 || status == 0 || status == 2);
    }
}
