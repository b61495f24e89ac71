#include "app/cli/parser.h"

#include <CLI/CLI.hpp>
#include <map>
#include <ostream>

namespace cli {
namespace {

const char* ABOUT =
    "quillet-voice: the MVP CLI binary. Wires voice-audio (capture/decode) -> voice-asr-whisper (real LocalAsr) -> "
    "voice-core (bias layer 2 + normalizer + insertion policy) into a real, runnable dictation pipeline, plus a "
    "dry-run command-spine demo over voice-intent + voice-act.";

const char* VERBOSE_HELP =
    "Show stage timings (capture -> asr -> normalize -> insert) on stderr. SPEC.md's latency budget is the whole "
    "point of this MVP -- this flag is how you see where the time actually goes";

// Subcommand about texts, in the order help lists them.
const char* ABOUT_TRANSCRIBE =
    "Transcribe an audio file end to end through the real local pipeline (decode -> whisper.cpp -> bias layer 2 + "
    "normalizer). Fully verifiable, no permissions required";
const char* ABOUT_DICTATE =
    "Run the live dictation loop: global hotkey -> mic capture -> ASR -> normalize -> insert. Requires Microphone + "
    "Accessibility. Reads a user dictionary of proper nouns/jargon and custom substitutions from `~/Library/"
    "Application Support/quillet/dictionary.txt` on macOS (override with `QUILLET_VOICE_DICTIONARY_PATH`), created "
    "with a commented starter example on first run if nothing exists yet -- edit it directly, see the file's own "
    "comments for the format";
const char* ABOUT_COMMAND =
    "Dry-run the Command Mode spine on one utterance. Prints the matched schema, resolved target, effective tier, "
    "and gate decision. NEVER performs any OS action, regardless of tier";
const char* ABOUT_MODELS = "Manage the local whisper.cpp model cache (list / download / show path)";
const char* ABOUT_DEVICE_TIER =
    "Report this Mac's device tier -- architecture, chip, physical core split, RAM, macOS version, and whether this "
    "build includes the Metal-accelerated whisper.cpp path (SPEC.md §3.1's device/tier detection; see `compat`). "
    "Always runs, even on hardware the startup gate below would otherwise refuse, since explaining *why* a machine "
    "is unsupported is exactly what this is for";
const char* ABOUT_BENCH =
    "Record and score the WP-V0.0 / COMMANDS-SPEC C0.0 bench corpora (DECISIONS.md D2): `bench record` prompts + "
    "records real takes into `fixtures/voice/manifest.json`; `bench score` runs them through the real local ASR "
    "pipeline and the existing `fixtures/voice/wer.ts` harness";
const char* ABOUT_SETTINGS =
    "Open the Settings window (hold key, mode, paste vs. clipboard, HUD, sound, model) — the same window the "
    "menu-bar agent's \"Settings…\" menu item opens. Persists to `~/.config/quillet/settings.txt`";
const char* ABOUT_ONBOARDING =
    "Run the first-run onboarding wizard (Microphone, Accessibility, model download) manually — the same wizard "
    "the menu-bar agent shows automatically until it's `Ready`";
const char* ABOUT_DIAGNOSTICS =
    "Write one local diagnostic bundle (log, recent crash reports, version, permissions, settings, device tier) to "
    "a file you can read before deciding whether to share it with anyone. Never sends anything anywhere by itself; "
    "`--enable-upload`/`--disable-upload` toggle the separate, off-by-default opt-in a future release may use. See "
    "`diagnostics`";
const char* ABOUT_UPDATE_CHECK =
    "Check for a newer release right now over HTTPS and print the result -- up to date, an available version, or "
    "why the check failed (exit code 1 in that last case). Never downloads or installs anything by itself: that "
    "only happens from the menu-bar agent's \"Check for Updates…\" item, where a human decides to trigger it. See "
    "`update`'s module doc for the appcast/ signature design and `dictate::run_update_check` for this subcommand's "
    "implementation. Exempt from the compat gate below, same as `device-tier`/`diagnostics`: a machine the gate "
    "blocks may still want to know whether a fixed build exists";
const char* ABOUT_RECORD =
    "Interactive recording loop over `fixtures/voice/prompts/prompts.json` — records real takes, quality-checks "
    "them, and writes `fixtures/voice/manifest.json` (schema-exact, resumable)";
const char* ABOUT_SCORE =
    "Run the recorded manifest's real clips through the local ASR pipeline and score them with the existing "
    "`fixtures/voice/wer.ts` harness — prints the SPEC §7 per-hard-slice-tag table";

// Maps the exact typed words onto enum values: matched case-sensitively, no aliases, and the
// words are what help lists as the possible values.
template <class E, class Target>
CLI::Option* add_enum(CLI::App& app, const std::string& name, Target& target,
                      const std::vector<std::pair<std::string, E>>& values, const std::string& help,
                      const std::string& value_name, const std::string& default_word = "") {
    std::vector<std::string> words;
    std::string shown = value_name + ":{";
    for (const auto& [word, _] : values) {
        if (!words.empty()) shown += ",";
        shown += word;
        words.push_back(word);
    }
    shown += "}";
    if (!default_word.empty()) shown += " [default: " + default_word + "]";
    auto* opt = app.add_option_function<std::string>(
        name,
        [&target, values](const std::string& typed) {
            for (const auto& [word, value] : values)
                if (word == typed) target = value;
        },
        help);
    opt->check(CLI::IsMember(words))->option_text(shown);
    return opt;
}

const char* HOLD_KEY_HELP =
    "Which bare modifier to hold while talking. A lone modifier cannot be expressed as a chord that a global "
    "hot-key library can register, so each platform serves the hold key from its own input backend (see the "
    "`platform` module's hold-key source).\n";

// The hold keys' value names, in the table's order.
std::vector<std::pair<std::string, voice_live::HoldKey>> hold_key_values() {
    std::vector<std::pair<std::string, voice_live::HoldKey>> out;
    for (const auto& e : voice_live::hold_key_table()) out.emplace_back(e.value_name, e.key);
    return out;
}

// "Possible values:" and one line per key, with its help text where it has one.
std::string hold_key_list() {
    std::string out = "Possible values:";
    for (const auto& e : voice_live::hold_key_table()) {
        out += "\n  - ";
        out += e.value_name;
        if (e.help) out += std::string(": ") + e.help;
    }
    return out;
}

const std::vector<std::pair<std::string, ModelArg>> MODEL_VALUES = {{"tiny.en", ModelArg::TinyEn},
                                                                    {"base.en", ModelArg::BaseEn}};

// A repeatable option whose every occurrence is split at commas.
CLI::Option* add_list(CLI::App& app, const std::string& name, std::vector<std::string>& target,
                      const std::string& help) {
    return app.add_option(name, target, help)->delimiter(',')->allow_extra_args(false);
}

}  // namespace

ParseOutcome parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(ABOUT, COMMAND_NAME);
    app.set_version_flag("-V,--version", std::string(COMMAND_NAME) + " " + VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    // Subcommands that inherit these settings report unknown options as errors instead of
    // quietly collecting them.
    app.allow_extras(false);

    Cli result;
    app.add_flag("--verbose", result.verbose, VERBOSE_HELP);

    // transcribe
    TranscribeArgs t;
    auto* tr = app.add_subcommand("transcribe", ABOUT_TRANSCRIBE);
    tr->add_option("file", t.file,
                   "WAV file to transcribe. Any sample rate / channel count / integer or float PCM bit depth is "
                   "decoded and resampled to 16 kHz mono")
        ->required()
        ->option_text("FILE");
    add_list(*tr, "--bias-terms", t.bias_terms,
             "Comma-separated proper nouns / jargon to bias the decoder toward (applied by bias layer 2's phonetic "
             "post-correction; whisper is never prompt-conditioned -- see the note above `LONG_FORM_WARN`) and to "
             "bias-layer-2's phonetic post-correction")
        ->option_text("BIAS_TERMS");
    add_enum<AppKindArg>(*tr, "--app-kind", t.app_kind,
                         {{"code", AppKindArg::Code},
                          {"ai", AppKindArg::Ai},
                          {"terminal", AppKindArg::Terminal},
                          {"prose", AppKindArg::Prose}},
                         "App-kind context. `code`/`ai`/`terminal` force raw output (no capitalization/punctuation "
                         "cleanup, no bias-layer-2 correction -- SPEC.md V1.4: dictated shell/code must survive "
                         "verbatim). `prose` (default) runs the full normalizer", "APP_KIND", "prose");
    add_enum<ModelArg>(*tr, "--model", t.model, MODEL_VALUES,
                       "Which cached whisper.cpp model to decode with. Downloaded on first use if not already cached "
                       "(see `quillet-voice models`). NOTE: an independent verification run found both tiny.en and "
                       "base.en deterministically drop a large (~25%) span of words on real multi-minute audio on "
                       "this build -- switching models does not avoid it. See `voice_asr_whisper::ModelId`'s doc "
                       "comment", "MODEL", "base.en");
    tr->add_flag("--no-chunking", t.no_chunking,
                 "Turn OFF long-form chunked decoding. `WhisperLocalAsr::finalize()` now auto-chunks (split into "
                 "~10s windows, transcribe each independently, stitch the results back together de-duplicating the "
                 "overlap) once buffered audio reaches ~60s -- ON by default, because whisper.cpp's own single-shot "
                 "decode is known to silently drop large spans of content past that length (measured WER 0.2488 -> "
                 "0.0526 on `fixtures/audio/ref-3min.wav` with `--no-dictionary`, isolating chunking's own effect "
                 "from the user dictionary's -- see `run`'s content-drop warning below for what the dictionary does "
                 "to that number on the actual, no-flags-at-all default path; see `ChunkingConfig`'s and "
                 "`WhisperLocalAsr::finalize()`'s doc comments for the length sweep that picked the threshold and "
                 "window size). Pass this flag to reproduce the old single-shot-always behavior (and its known "
                 "content-drop) instead -- e.g. to compare against it, or if chunking is ever suspected of "
                 "introducing its own stitching artifacts on a particular input");
    tr->add_flag("--no-dictionary", t.no_dictionary,
                 "Skip loading the user dictionary (proper nouns / jargon that bias-layer-2 should correct toward -- "
                 "see `dictionary`'s module doc for the file format). On by default: the same file `quillet-voice "
                 "dictate` reads, at `~/Library/Application Support/quillet/dictionary.txt` on macOS (override with "
                 "`QUILLET_VOICE_DICTIONARY_PATH`), created with a commented starter example on first run either "
                 "command makes");

    // dictate
    DictateArgs d;
    auto* di = app.add_subcommand("dictate", ABOUT_DICTATE);
    add_enum<DictateMode>(*di, "--mode", d.mode, {{"ptt", DictateMode::Ptt}, {"toggle", DictateMode::Toggle}},
                          "Possible values:\n"
                          "  - ptt: Hold the key to talk; release ends the utterance immediately (SPEC.md 3.1: \"PTT: "
                          "key-up = endpoint, no VAD wait\"). Default\n"
                          "  - toggle: Tap once to start listening, tap again to stop. Manual stop only in this MVP "
                          "-- `voice-audio` ships a real VAD-driven auto-endpoint (`ToggleCapturePipeline`); wiring it "
                          "in is a follow-up",
                          "MODE", "ptt");
    add_enum<voice_live::HoldKey>(*di, "--hold-key", d.hold_key, hold_key_values(), HOLD_KEY_HELP + hold_key_list(),
                                  "HOLD_KEY", voice_live::value_name(voice_live::DEFAULT_HOLD_KEY));
    di->add_flag("--no-hud", d.no_hud, "Suppress the floating waveform panel and run headless");
    di->add_flag("--no-sound", d.no_sound, "Suppress the press/release tones");
    auto* paste = di->add_flag("--paste", d.paste,
                               "Synthesize a ⌘V keystroke after writing to the clipboard. Requires the "
                               "Accessibility grant. Off by default");
    auto* clip = di->add_flag("--clipboard-only", d.clipboard_only,
                              "Explicit, redundant-with-the-default spelling of \"do not synthesize a keystroke\" -- "
                              "accepted so `--clipboard-only` and `--paste` read as the mutually exclusive pair the "
                              "spec describes");
    paste->excludes(clip);
    add_enum<ModelArg>(*di, "--model", d.model, MODEL_VALUES, "", "MODEL", "base.en");

    // command
    CommandArgs c;
    auto* co = app.add_subcommand("command", ABOUT_COMMAND);
    co->add_option("utterance", c.utterance,
                   "The utterance to run through the command spine, e.g. \"open Slack\"")
        ->required()
        ->option_text("UTTERANCE");
    add_list(*co, "--apps", c.apps,
             "Comma-separated app names the utterance's AppRef slot may resolve against (stands in for "
             "`voice-context`'s real installed-app list)")
        ->option_text("APPS");
    add_list(*co, "--labels", c.labels,
             "Comma-separated on-screen element labels the utterance's ElementRef slot may resolve against (stands "
             "in for the real focused-window actionable-element map)")
        ->option_text("LABELS");
    add_list(*co, "--shortcuts", c.shortcuts,
             "Comma-separated user Shortcut names the utterance's ShortcutName slot may resolve against")
        ->option_text("SHORTCUTS");

    // models
    ModelsArgs m;
    auto* mo = app.add_subcommand("models", ABOUT_MODELS);
    add_enum<ModelArg>(*mo, "--download", m.download, MODEL_VALUES,
                       "Download (or confirm already cached) a specific model", "DOWNLOAD");
    mo->add_flag("--path", m.path, "Print only the cache directory path (useful for scripting)");
    auto* imp = mo->add_option("--import", m.import_file,
                               "Copy a model file you already have into the cache, after the same size and SHA-256 "
                               "checks a download gets (for machines without internet access)")
                    ->option_text("FILE");
    add_enum<ModelArg>(*mo, "--model", m.import_model, MODEL_VALUES,
                       "Which model the file given to --import is (default: recognised by its size)", "MODEL")
        ->needs(imp);

    // device-tier
    app.add_subcommand("device-tier", ABOUT_DEVICE_TIER);

    // bench
    auto* be = app.add_subcommand("bench", ABOUT_BENCH);
    be->require_subcommand(1);
    RecordArgs r;
    auto* rec = be->add_subcommand("record", ABOUT_RECORD);
    rec->add_option("--prompts", r.prompts, "Prompt set to record from")
        ->option_text("PROMPTS [default: fixtures/voice/prompts/prompts.json]");
    rec->add_option("--manifest", r.manifest, "Manifest to update in place (created fresh if it doesn't exist yet)")
        ->option_text("MANIFEST [default: fixtures/voice/manifest.json]");
    rec->add_option("--audio-dir", r.audio_dir, "Directory takes are written under, as `<id>.wav`")
        ->option_text("AUDIO_DIR [default: fixtures/voice/audio]");
    rec->add_option("--corpus-version", r.corpus_version,
                    "`corpus_version` stamped on a FRESHLY created manifest only — if `--manifest` already exists, "
                    "its existing `corpus_version` is left alone (bumping it is a human curation decision per "
                    "`manifest.schema.json`'s own description of the field, not something a recording session "
                    "should do silently)")
        ->option_text("CORPUS_VERSION [default: 0.1.0-bench-record]");
    add_enum<PromptKindArg>(*rec, "--kind", r.kind,
                            {{"dictation", PromptKindArg::Dictation},
                             {"command", PromptKindArg::Command},
                             {"adversarial", PromptKindArg::Adversarial}},
                            "Only record prompts of this kind", "KIND");
    rec->add_option("--tag", r.tag, "Only record prompts carrying this hard-slice tag (e.g. `whispered`)")
        ->option_text("TAG");
    rec->add_option("--only", r.only, "Only record this one prompt id (overrides `--kind`/`--tag`)")
        ->option_text("ONLY");
    rec->add_option("--speaker-accent", r.speaker_accent,
                    "Free-text accent label stamped on every dictation clip accepted this session (manifest's "
                    "`speaker_accent` field, e.g. `en-IN`). Leave unset to omit the field (the schema's own default "
                    "for a US-English speaker)")
        ->option_text("SPEAKER_ACCENT");
    ScoreArgs s;
    auto* sc = be->add_subcommand("score", ABOUT_SCORE);
    sc->add_option("--manifest", s.manifest, "Manifest to score")
        ->option_text("MANIFEST [default: fixtures/voice/manifest.json]");
    sc->add_option("--wer-harness", s.wer_harness,
                   "Path to the real `fixtures/voice/wer.ts` scoring library this command shells out to — the "
                   "scoring itself is never reimplemented inside this program; see `bench::score::run`'s doc "
                   "comment for how it is called")
        ->option_text("WER_HARNESS [default: fixtures/voice/wer.ts]");
    add_enum<ModelArg>(*sc, "--model", s.model, MODEL_VALUES, "Which cached whisper.cpp model to score with", "MODEL", "base.en");
    sc->add_flag("--use-dictionary", s.use_dictionary,
                 "Also load the local user dictionary (see `dictionary`'s module doc) as extra bias terms. Off by "
                 "default — a bench score should be reproducible independent of whichever machine ran it, and the "
                 "user dictionary is machine-local, unversioned state");
    sc->add_option("--config-label", s.config_label,
                   "Label for the results table's \"Config\" column (SPEC §7 run-matrix vocabulary, e.g. \"local "
                   "base.en, bias layer 2\")")
        ->option_text("CONFIG_LABEL");

    app.add_subcommand("settings", ABOUT_SETTINGS);
    app.add_subcommand("onboarding", ABOUT_ONBOARDING);

    DiagnosticsArgs dg;
    auto* dia = app.add_subcommand("diagnostics", ABOUT_DIAGNOSTICS);
    dia->add_option("--output", dg.output,
                    "Write the bundle to this path instead of the default "
                    "`~/.local/state/quillet/quillet-voice-diagnostics-<time>.txt`")
        ->option_text("OUTPUT");
    dia->add_flag("--enable-upload", dg.enable_upload,
                  "Turn on the diagnostics-upload opt-in. Still does not send anything by itself -- see this "
                  "module's top doc comment");
    dia->add_flag("--disable-upload", dg.disable_upload,
                  "Turn off the diagnostics-upload opt-in (the default state)");

    app.add_subcommand("update-check", ABOUT_UPDATE_CHECK);

    // CLI11 wants argv order reversed when given a vector.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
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
            err << be->help();
            return ParseExit{2};
        }
        app.exit(e, out, err);
        return ParseExit{2};
    }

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
    } else {
        result.command = UpdateCheckCmd{};
    }
    return result;
}

}  // namespace cli
