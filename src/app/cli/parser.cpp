/*
 * Declares the command line with CLI11, parses the arguments and returns either a filled Cli or an
 * exit status. Options write straight into one local struct per subcommand, and after a successful
 * parse the struct of the chosen subcommand is copied into the result. Options that are not given
 * leave the initialisers from args.h untouched, so those are the real defaults; the defaults
 * printed by help are separate text. Requests for help or the version exit with CLI11's own
 * status, usage errors with 2.
 */
#include "app/cli/parser.h"

#include <CLI/CLI.hpp>
#include <map>
#include <ostream>

#include "app/cli/help_texts.h"

namespace cli {
namespace {

// Maps the exact typed words onto enum values: matched case-sensitively, and the words are what
// help lists as the possible values. `aliases` are accepted too but not listed there.
template <class E, class Target>
CLI::Option* add_enum(CLI::App& app, const std::string& name, Target& target,
                      const std::vector<std::pair<std::string, E>>& values, const std::string& help,
                      const std::string& value_name, const std::string& default_word = "",
                      const std::vector<std::pair<std::string, E>>& aliases = {}) {
    // Two lists grow here: `words` is what the check accepts, `shown` is what help prints. For
    // --mode the latter ends up as "MODE:{ptt,toggle} [default: ptt]".
    std::vector<std::string> words;
    std::string shown = value_name + ":{";
    for (const auto& [word, _] : values) {
        // `words` doubles as the test for the first entry, so the comma has to be decided before
        // the push_back below.
        if (!words.empty()) shown += ",";
        shown += word;
        words.push_back(word);
    }
    shown += "}";
    // Added once the braces are closed, which is what keeps aliases acceptable but unlisted.
    for (const auto& [word, _] : aliases) words.push_back(word);
    // The callback runs during app.parse, long after this function has returned, so it captures
    // this merged table by value. `target` is captured by reference and must outlive the parse.
    auto accepted = values;
    accepted.insert(accepted.end(), aliases.begin(), aliases.end());
    // Affects the help text and nothing else; the value itself comes from the target's
    // initialiser.
    if (!default_word.empty()) shown += " [default: " + default_word + "]";
    auto* opt = app.add_option_function<std::string>(
        name,
        [&target, accepted](const std::string& typed) {
            // The membership check below runs before this callback, so a word that matches nothing
            // does not get here. Plain assignment serves both a bare enum and an optional one.
            for (const auto& [word, value] : accepted)
                if (word == typed) target = value;
        },
        help);
    // option_text replaces the whole description CLI11 would generate, including its own list of
    // words and its default, hence the text assembled by hand above.
    opt->check(CLI::IsMember(words))->option_text(shown);
    return opt;
}

// The hold keys' value names, in the table's order.
std::vector<std::pair<std::string, voice_live::HoldKey>> hold_key_values() {
    // Built from the table, so a key added there is accepted and listed without a change here.
    std::vector<std::pair<std::string, voice_live::HoldKey>> out;
    for (const auto& e : voice_live::hold_key_table()) out.emplace_back(e.value_name, e.key);
    return out;
}

// The Linux names accepted besides the value names.
std::vector<std::pair<std::string, voice_live::HoldKey>> hold_key_alias_values() {
    std::vector<std::pair<std::string, voice_live::HoldKey>> out;
    for (const auto& a : voice_live::hold_key_aliases()) out.emplace_back(a.name, a.key);
    return out;
}

// "Possible values:" and one line per key, with its other names and its help text where it has
// them.
std::string hold_key_list() {
    // A key k with the aliases a and b and the help text h comes out as "  - k (also a, b): h";
    // without aliases or help the matching part is left out.
    std::string out = "Possible values:";
    for (const auto& e : voice_live::hold_key_table()) {
        out += "\n  - ";
        out += e.value_name;
        std::string also;
        // The alias table is scanned in full for each key, so its entries need not be grouped by
        // key.
        for (const auto& a : voice_live::hold_key_aliases()) {
            if (a.key != e.key) continue;
            // An empty `also` means no alias has been found yet, which selects the opening bracket
            // over a comma; the closing one is added below if there was any.
            also += also.empty() ? " (also " : ", ";
            also += a.name;
        }
        if (!also.empty()) out += also + ")";
        // The help pointer may be null, and building a std::string from null is undefined.
        if (e.help) out += std::string(": ") + e.help;
    }
    return out;
}

// Shared by the --model options and by --download, so they accept the same words.
const std::vector<std::pair<std::string, ModelArg>> MODEL_VALUES = {{"tiny.en", ModelArg::TinyEn},
                                                                    {"base.en", ModelArg::BaseEn}};

// A repeatable option whose every occurrence is split at commas.
CLI::Option* add_list(CLI::App& app, const std::string& name, std::vector<std::string>& target,
                      const std::string& help) {
    // A vector option would otherwise keep taking the words after it: in "--bias-terms a,b in.wav"
    // the file name would become a third term. With extra arguments off, each occurrence takes one
    // word, and the delimiter splits it into a and b.
    return app.add_option(name, target, help)->delimiter(',')->allow_extra_args(false);
}

}  // namespace

// `args` holds the words after the program name, not the name itself. Help and version text go to
// `out` and usage errors to `err`; the caller gets a status to exit with and the process is not
// ended here.
ParseOutcome parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(help::PROGRAM, COMMAND_NAME);
    app.set_version_flag("-V,--version", std::string(COMMAND_NAME) + " " + VERSION);
    // Exactly one command: naming none is a parse error too.
    app.require_subcommand(1);
    // Options a subcommand does not know are offered to the parent, so "dictate --verbose" works
    // like "--verbose dictate". Subcommands copy this setting when they are created, so it must
    // come before the first add_subcommand.
    app.fallthrough();
    // Subcommands that inherit these settings report unknown options as errors instead of
    // quietly collecting them.
    app.allow_extras(false);

    Cli result;
    app.add_flag("--verbose", result.verbose, help::VERBOSE);

    // transcribe
    TranscribeArgs t;
    // `t` and the other argument structs are bound by reference and have to stay alive, at the
    // same address, until app.parse has returned.
    auto* tr = app.add_subcommand("transcribe", help::TRANSCRIBE);
    tr->add_option("file", t.file, help::TRANSCRIBE_FILE)->required()->option_text("FILE");
    add_list(*tr, "--bias-terms", t.bias_terms, help::BIAS_TERMS)->option_text("BIAS_TERMS");
    add_enum<AppKindArg>(*tr, "--app-kind", t.app_kind,
                         {{"code", AppKindArg::Code},
                          {"ai", AppKindArg::Ai},
                          {"terminal", AppKindArg::Terminal},
                          {"prose", AppKindArg::Prose}},
                         help::APP_KIND, "APP_KIND", "prose");
    add_enum<ModelArg>(*tr, "--model", t.model, MODEL_VALUES, help::transcribe_model(), "MODEL", "base.en");
    tr->add_flag("--no-chunking", t.no_chunking, help::NO_CHUNKING);
    tr->add_flag("--no-dictionary", t.no_dictionary, help::no_dictionary());

    // dictate
    DictateArgs d;
    auto* di = app.add_subcommand("dictate", help::dictate());
    add_enum<DictateMode>(*di, "--mode", d.mode, {{"ptt", DictateMode::Ptt}, {"toggle", DictateMode::Toggle}},
                          help::MODE, "MODE", "ptt");
    // Help names the default through value_name(), so it follows the constant. The Linux names go
    // in as aliases, left out of the braces but mentioned by hold_key_list().
    add_enum<voice_live::HoldKey>(*di, "--hold-key", d.hold_key, hold_key_values(),
                                  help::HOLD_KEY + hold_key_list(), "HOLD_KEY",
                                  voice_live::value_name(voice_live::DEFAULT_HOLD_KEY), hold_key_alias_values());
    add_enum<HoldKeySource>(*di, "--hold-key-source", d.hold_key_source,
                            {{"auto", HoldKeySource::Auto},
                             {"x11", HoldKeySource::X11},
                             {"ptt", HoldKeySource::Ptt},
                             {"evdev", HoldKeySource::Evdev},
                             {"portal", HoldKeySource::Portal}},
                            help::HOLD_KEY_SOURCE, "SOURCE", "auto");
    di->add_flag("--no-hud", d.no_hud, help::NO_HUD);
    di->add_flag("--no-sound", d.no_sound, help::NO_SOUND);
    auto* paste = di->add_flag("--paste", d.paste, help::PASTE);
    auto* clip = di->add_flag("--clipboard-only", d.clipboard_only, help::CLIPBOARD_ONLY);
    // Holds in both directions: giving the two flags together, in either order, is a usage error.
    paste->excludes(clip);
    add_enum<ModelArg>(*di, "--model", d.model, MODEL_VALUES, help::DICTATE_MODEL, "MODEL", "base.en");

    // command
    CommandArgs c;
    auto* co = app.add_subcommand("command", help::COMMAND);
    co->add_option("utterance", c.utterance, help::UTTERANCE)->required()->option_text("UTTERANCE");
    add_list(*co, "--apps", c.apps, help::APPS)->option_text("APPS");
    add_list(*co, "--labels", c.labels, help::LABELS)->option_text("LABELS");
    add_list(*co, "--shortcuts", c.shortcuts, help::SHORTCUTS)->option_text("SHORTCUTS");

    // models
    ModelsArgs m;
    auto* mo = app.add_subcommand("models", help::models());
    // The target is optional and has no default word: empty means that no download was asked for.
    add_enum<ModelArg>(*mo, "--download", m.download, MODEL_VALUES, help::DOWNLOAD, "DOWNLOAD");
    mo->add_flag("--path", m.path, help::models_path());
    auto* imp = mo->add_option("--import", m.import_file, help::IMPORT)->option_text("FILE");
    // Fills import_model, not a recognition model, and is refused unless --import is given as
    // well.
    add_enum<ModelArg>(*mo, "--model", m.import_model, MODEL_VALUES, help::IMPORT_MODEL, "MODEL")->needs(imp);

    // device-tier
    app.add_subcommand("device-tier", help::DEVICE_TIER);

    // bench
    auto* be = app.add_subcommand("bench", help::BENCH);
    // The same rule one level down: bench needs either record or score.
    be->require_subcommand(1);
    RecordArgs r;
    auto* rec = be->add_subcommand("record", help::BENCH_RECORD);
    // The default in the option text is a copy of the RecordArgs initialiser; changing one without
    // the other makes help misreport what happens.
    rec->add_option("--prompts", r.prompts, help::PROMPTS)
        ->option_text("PROMPTS [default: fixtures/voice/prompts/prompts.json]");
    rec->add_option("--manifest", r.manifest, help::RECORD_MANIFEST)
        ->option_text("MANIFEST [default: fixtures/voice/manifest.json]");
    rec->add_option("--audio-dir", r.audio_dir, help::AUDIO_DIR)
        ->option_text("AUDIO_DIR [default: fixtures/voice/audio]");
    rec->add_option("--corpus-version", r.corpus_version, help::CORPUS_VERSION)
        ->option_text("CORPUS_VERSION [default: 0.1.0-bench-record]");
    // Like --tag, --only and --speaker-accent below, this fills an optional that stays empty when
    // the option is absent.
    add_enum<PromptKindArg>(*rec, "--kind", r.kind,
                            {{"dictation", PromptKindArg::Dictation},
                             {"command", PromptKindArg::Command},
                             {"adversarial", PromptKindArg::Adversarial}},
                            help::KIND, "KIND");
    rec->add_option("--tag", r.tag, help::TAG)->option_text("TAG");
    rec->add_option("--only", r.only, help::ONLY)->option_text("ONLY");
    rec->add_option("--speaker-accent", r.speaker_accent, help::SPEAKER_ACCENT)->option_text("SPEAKER_ACCENT");
    ScoreArgs s;
    auto* sc = be->add_subcommand("score", help::BENCH_SCORE);
    sc->add_option("--manifest", s.manifest, help::SCORE_MANIFEST)
        ->option_text("MANIFEST [default: fixtures/voice/manifest.json]");
    sc->add_option("--wer-harness", s.wer_harness, help::WER_HARNESS)
        ->option_text("WER_HARNESS [default: fixtures/voice/wer.ts]");
    add_enum<ModelArg>(*sc, "--model", s.model, MODEL_VALUES, help::SCORE_MODEL, "MODEL", "base.en");
    sc->add_flag("--use-dictionary", s.use_dictionary, help::use_dictionary());
    sc->add_option("--config-label", s.config_label, help::CONFIG_LABEL)->option_text("CONFIG_LABEL");

    // No pointer is kept for commands without options; they are looked up by name after the parse,
    // so the strings here and there must match.
    app.add_subcommand("settings", help::settings());
    app.add_subcommand("onboarding", help::ONBOARDING);

    DiagnosticsArgs dg;
    auto* dia = app.add_subcommand("diagnostics", help::DIAGNOSTICS);
    dia->add_option("--output", dg.output, help::output())->option_text("OUTPUT");
    dia->add_flag("--enable-upload", dg.enable_upload, help::enable_upload());
    dia->add_flag("--disable-upload", dg.disable_upload, help::DISABLE_UPLOAD);

    app.add_subcommand("update-check", help::UPDATE_CHECK);

    PttArgs pa;
    auto* pt = app.add_subcommand("ptt", help::PTT);
    // A name without dashes makes this a positional argument. It is required, so the Press
    // initialiser in PttArgs does not act as a default for someone who leaves the word out.
    add_enum<PttAction>(*pt, "action", pa.action,
                        {{"press", PttAction::Press},
                         {"release", PttAction::Release},
                         {"toggle", PttAction::Toggle},
                         {"cancel", PttAction::Cancel}},
                        help::PTT_ACTION, "ACTION")
        ->required();

    // CLI11 wants argv order reversed when given a vector.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CLI11's help and version requests are exceptions derived from ParseError, so their handlers
    // must precede the general one; otherwise asking for help would end with status 2.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return ParseExit{app.exit(e, out, err)};
    } catch (const CLI::CallForAllHelp& e) {
        return ParseExit{app.exit(e, out, err)};
    } catch (const CLI::CallForVersion& e) {
        return ParseExit{app.exit(e, out, err)};
    } catch (const CLI::ParseError& e) {
        // `bench` without `record` or `score` shows bench's own help, as a usage error.
        if (be->parsed() && !rec->parsed() && !sc->parsed()) {
            // Goes to `err` because the user made a mistake; help that was asked for goes to
            // `out`.
            err << be->help();
            return ParseExit{2};
        }
        // Called for the message it prints. Its return value, which varies with the kind of error,
        // is dropped in favour of a uniform 2.
        app.exit(e, out, err);
        return ParseExit{2};
    }

    // One top-level command has been parsed at this point, so the order of these tests does not
    // affect the outcome, apart from the final else.
    if (tr->parsed()) {
        result.command = t;
    } else if (di->parsed()) {
        result.command = d;
    } else if (co->parsed()) {
        result.command = c;
    } else if (mo->parsed()) {
        result.command = m;
    } else if (app.got_subcommand("device-tier")) {
        result.command = DeviceTierCmd{};
    } else if (be->parsed()) {
        // bench requires one of its two subcommands, so not record means score.
        if (rec->parsed())
            result.command = BenchArgs{r};
        else
            result.command = BenchArgs{s};
    } else if (app.got_subcommand("settings")) {
        result.command = SettingsCmd{};
    } else if (app.got_subcommand("onboarding")) {
        result.command = OnboardingCmd{};
    } else if (dia->parsed()) {
        result.command = dg;
    } else if (pt->parsed()) {
        result.command = pa;
    } else {
        // Reached for update-check because no earlier branch matched. A new subcommand needs its
        // own branch above, or it would end up here.
        result.command = UpdateCheckCmd{};
    }
    return result;
}

}  // namespace cli
