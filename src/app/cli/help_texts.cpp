/*
 * Supplies the wording that parser.cpp attaches to commands and options. Fixed texts are
 * constants, while texts that quote a location are functions that look it up at each call. The
 * parser calls these functions while it declares the command line, so the lookups run on every
 * parse, even when nobody asked for help. A location that cannot be found is replaced by a hint,
 * so help can still be built. Defaults and accepted words are repeated here in prose, and a change
 * to args.h or to the parser's tables needs a matching edit.
 */
#include "app/cli/help_texts.h"

#include <filesystem>
#include <optional>

#include "app/diagnostics/bundle.h"
#include "app/diagnostics/upload_setting.h"
#include "app/dictionary/dictionary.h"
#include "app/settings/settings.h"
#include "asr/model_manager.h"

namespace cli::help {
namespace {

// A file or folder as help names it; without one (no home folder) it says which variable to set.
std::string shown(const std::optional<std::filesystem::path>& path, const char* variable) {
    // An absent path is an ordinary case, not an error: shown(nullopt,
    // "QUILLET_WHISPER_MODEL_DIR") gives "(no home folder: set QUILLET_WHISPER_MODEL_DIR)", which
    // fits into a sentence where the path would stand.
    if (path) return path->string();
    return std::string("(no home folder: set ") + variable + ")";
}

// The hint takes the variable's name from PATH_ENV, but dictate() spells the name out in its text,
// so renaming the variable means editing both.
std::string dictionary_file() { return shown(dictionary::default_path(), dictionary::PATH_ENV); }

std::string models_folder() {
    // A manager that cannot be created counts as having no folder: the reason is dropped and the
    // hint is shown, because help must not fail over it.
    auto manager = voice_asr_whisper::ModelManager::create();
    return shown(manager ? std::optional(manager->dir()) : std::nullopt, "QUILLET_WHISPER_MODEL_DIR");
}

}  // namespace

// A const at namespace scope would normally be private to this source file. The extern
// declarations in help_texts.h make these constants visible to the parser, so a new text has to be
// declared there too.
const char* const PROGRAM =
    "quillet-voice: dictation that stays on this computer. Hold a key, speak, release: your words are recognised "
    "here by whisper.cpp, corrected toward your own dictionary and pasted where you were typing. Started without "
    "a command (as the desktop menu and the login item do), it runs as a desktop app with an icon in the tray.";

const char* const VERBOSE =
    "Also print how long each step took (recording, recognition, clean-up, pasting) on standard error";

const char* const TRANSCRIBE =
    "Transcribe a WAV file and print the text. Works without a microphone, a desktop or any permission";

// The default key is written out in this sentence, while the parser derives the default it lists
// from DEFAULT_HOLD_KEY. Changing that constant leaves this wording as it is.
std::string dictate() {
    return "Dictate from this terminal: hold the hold key (left Alt unless --hold-key says otherwise), speak and "
           "release; the text lands on the clipboard, or where you were typing with --paste. Needs an X11 session "
           "and a microphone. Your dictionary of names, jargon and replacements is " +
           dictionary_file() + " (set QUILLET_VOICE_DICTIONARY_PATH to use another file); it is created with "
           "commented examples the first time it is needed, and its comments explain how to edit it. To have "
           "finished sentences recognised while you are still speaking, set transcribe_while_speaking = true in "
           "the settings file or QUILLET_TRANSCRIBE_WHILE_SPEAKING=1 (0 turns it off whatever the file says)";
}

const char* const COMMAND =
    "Try a voice command without running it: shows which command the words match, what it would act on, how "
    "risky it is and whether it would run, ask for confirmation or be refused. Never does anything";

// A function because the folder is looked up when help is built; models_path() and
// transcribe_model() quote the same folder through the same helper, so the three cannot disagree.
std::string models() {
    return "List the speech models and whether they are downloaded, download or import one, or print the folder "
           "they are kept in (" +
           models_folder() + ")";
}

const char* const DEVICE_TIER =
    "Describe this computer: processor architecture and name, cores, memory, operating system, and whether "
    "recognition can use a graphics card (this build uses the processor only). Runs on any computer";

// The paths meant are the initialisers in RecordArgs and ScoreArgs, such as
// fixtures/voice/manifest.json. They have no leading slash, so they resolve against the folder the
// program is started in.
const char* const BENCH =
    "Record and score test recordings to measure recognition accuracy (for developers, from a source checkout: "
    "the default paths are relative to the current folder)";

const char* const BENCH_RECORD =
    "Read test prompts aloud one by one: each take is recorded, checked for silence and clipping, saved and added "
    "to the manifest. You can stop at any time and carry on later";

// run_wer_harness looks tsx up on PATH and fails with an install hint when it is not there.
const char* const BENCH_SCORE =
    "Transcribe the recordings listed in the manifest and print their word error rates as a table, overall and "
    "per tag. The scoring script runs under tsx (from npm), which must be on PATH";

// The quoted menu label holds a real ellipsis character, so this source has to stay UTF-8.
std::string settings() {
    return "Open the settings window (hold key, mode, paste or clipboard only, level panel, sounds, model, launch "
           "at login), the same window as \"Settings…\" in the tray menu. Settings are saved in " +
           shown(settings::default_path(), "QUILLET_VOICE_SETTINGS_PATH");
}

const char* const ONBOARDING =
    "Open the first-run setup window (microphone, X11 session, speech model download), which the desktop app "
    "shows by itself until everything is ready";

const char* const DIAGNOSTICS =
    "Write a diagnostic report (version, computer, permissions, settings, recent crash reports and the end of the "
    "log, with anything that looks like a secret masked) to a file, for you to read before deciding whether to "
    "share it. Sends nothing anywhere. Runs on any computer";

// The four words in parentheses are the ones the parser maps to PttAction; a new action needs
// adding here, in PTT_ACTION, in the enum and in the parser's table.
const char* const PTT =
    "Tell the running dictation (`dictate` or the tray app) that the hold key went down (press) or up (release), "
    "to start and stop in one go (toggle, for desktops whose shortcuts only report a press), or to drop the "
    "utterance being recorded (cancel). Meant for a key binding of your desktop; exits with status 1 when no "
    "dictation is listening";

const char* const UPDATE_CHECK =
    "Check now whether a newer release is available and print the answer; exits with status 1 when the check "
    "fails. Downloads and installs nothing: installing is offered only by \"Check for Updates…\" in the tray menu, "
    "when you choose it. Runs on any computer";

const char* const TRANSCRIBE_FILE =
    "The WAV file to transcribe: any sample rate, any number of channels, integer or floating-point samples";

// The comma rule is enforced by the parser's add_list, which also lets the option be repeated:
// "--bias-terms a,b --bias-terms c" yields three terms.
const char* const BIAS_TERMS =
    "Names or words, separated by commas, that recognised words are corrected toward when they sound alike, in "
    "addition to your dictionary";

// The parser lists the four words itself; this text adds what choosing each one does. "The
// default" here stands for the initialiser in TranscribeArgs.
const char* const APP_KIND =
    "The kind of application the text is meant for. prose (the default): capitals and punctuation tidied and "
    "words corrected toward your dictionary. code, ai, terminal: the words exactly as recognised, so that "
    "dictated commands and code are not changed";

// Differs from DICTATE_MODEL by naming the download folder, which is why this one is a function
// and that one a constant.
std::string transcribe_model() {
    return "The speech model: tiny.en (faster, less accurate) or base.en. Downloaded into " + models_folder() +
           " the first time it is needed (see quillet-voice models)";
}

// The 60 and 10 seconds are typed in by hand and do not follow the code that splits recordings.
const char* const NO_CHUNKING =
    "Recognise a recording of 60 seconds or more in one pass instead of in overlapping 10-second windows. The "
    "windows are the default because a single pass tends to leave out whole passages of long recordings";

// Opposite of use_dictionary(): transcribe applies the dictionary unless told not to, while bench
// score leaves it out unless asked. Both quote the same file.
std::string no_dictionary() { return "Do not use your dictionary (" + dictionary_file() + ")"; }

// The line breaks and the "  - word: text" layout are written by hand, in the same shape that
// hold_key_list() in the parser generates for the hold keys.
const char* const MODE =
    "Possible values:\n"
    "  - ptt: hold the key while you speak; releasing it ends the utterance at once (the default)\n"
    "  - toggle: tap the key to start listening and tap it again to stop";

// The final line feed matters: the parser appends hold_key_list(), whose first words are "Possible
// values:", and without the break they would run on from this sentence.
const char* const HOLD_KEY =
    "The key to hold (or, with --mode toggle, tap) on its own while you speak. It is only listened to: other "
    "applications still receive it.\n";

// The five words explained here are those in the parser's --hold-key-source table; a source added
// there is listed by help at once but stays unexplained until this text grows.
const char* const HOLD_KEY_SOURCE =
    "Where presses of the hold key come from. auto: the keyboard on an X11 desktop, the ptt command on Wayland. "
    "x11: the keyboard, read through X11. ptt: only `quillet-voice ptt press` and `ptt release` (or `toggle`), "
    "run by a key binding of your desktop, which is how Wayland desktops let a program see a held key. evdev: "
    "the keyboards under /dev/input, read directly on any desktop (never grabbed); needs membership of the "
    "`input` group, which lets every program you run read every key you type. portal: a \"Push to talk\" "
    "shortcut registered with the desktop through its portal (KDE Plasma, GNOME 48 and later), held like the key; "
    "the desktop chooses its keys, since a bare modifier cannot be registered there";

const char* const NO_HUD = "Do not show the microphone level panel while listening";

const char* const NO_SOUND = "Do not play the short sounds at press and release";

// "Off by default" is the false initialiser of DictateArgs::paste. The parser refuses --paste
// together with --clipboard-only.
const char* const PASTE =
    "Paste the text for you with Ctrl+V (Ctrl+Shift+V in a terminal) and put your previous clipboard back "
    "afterwards. Off by default: the text is left on the clipboard for you to paste";

// Giving this flag asks for what happens anyway; it exists beside --paste as a way to say so
// explicitly.
const char* const CLIPBOARD_ONLY =
    "Leave the text on the clipboard without pasting it (the default; the opposite of --paste)";

const char* const DICTATE_MODEL = "The speech model: tiny.en (faster, less accurate) or base.en";

const char* const UTTERANCE = "The command's words, in quotes, for example \"open Slack\"";

const char* const APPS =
    "Names of applications the command may refer to, separated by commas (the dry run does not look at what is "
    "installed)";

const char* const LABELS =
    "Labels of buttons and other controls on the screen that the command may refer to, separated by commas";

const char* const SHORTCUTS = "Names of shortcuts the command may run, separated by commas";

const char* const DOWNLOAD =
    "Download this model (or confirm that it is already there), checking its size and SHA-256 checksum";

std::string models_path() { return "Print only the folder the models are kept in (" + models_folder() + "), for scripts"; }

const char* const IMPORT =
    "Copy a model file you already have into the model folder, after the same size and SHA-256 checks a "
    "download gets (for computers without internet access)";

// The parser accepts this --model only along with --import. Left out, import_model stays empty,
// which is how "not given" differs from naming a model.
const char* const IMPORT_MODEL = "Which model the file given to --import is (default: recognised by its size)";

const char* const PROMPTS = "The prompts to read aloud";

const char* const RECORD_MANIFEST = "The manifest the takes are added to (created if it does not exist)";

const char* const AUDIO_DIR = "The folder the takes are saved in, as <id>.wav";

// Applies when the manifest is created; the parser shows the starting value from its own
// hand-written copy of the RecordArgs initialiser.
const char* const CORPUS_VERSION =
    "The corpus version written into a new manifest; an existing manifest keeps its own, since changing it is "
    "an editorial decision";

const char* const KIND = "Only prompts of this kind";

// Free text, unlike --kind, whose words the parser checks against a fixed list; a mistyped tag is
// therefore not a usage error.
const char* const TAG = "Only prompts with this tag (for example whispered)";

const char* const ONLY = "Only the prompt with this id (--kind and --tag are then ignored)";

const char* const SPEAKER_ACCENT =
    "An accent label (for example en-IN) saved with every dictation take of this session; leave it out for a US "
    "English speaker";

const char* const SCORE_MANIFEST = "The manifest whose recordings are scored";

const char* const WER_HARNESS = "The scoring script, run with tsx";

const char* const SCORE_MODEL = "The speech model to score";

// The path shown is this user's own file, which is the reason for the caution in the text: two
// people's dictionaries can give different scores for the same recordings.
std::string use_dictionary() {
    return "Also use your dictionary (" + dictionary_file() +
           "). Off by default, so that a score does not depend on whose computer ran it";
}

const char* const CONFIG_LABEL =
    "Text for the table's \"Config\" column, for example \"local base.en, dictionary\"";

std::string output() {
    // Just the parent folder of this path is used, so the file name that the argument 0 leads to
    // does not matter; help prints <time> in its place. The name pattern in the text below is
    // typed by hand.
    const auto bundle = diagnostics::default_bundle_path(0);
    const std::string folder = bundle ? bundle->parent_path().string() : shown(std::nullopt, "--output");
    return "Write the report to this file instead of " + folder + "/quillet-voice-diagnostics-<time>.txt";
}

// The path comes from the lookup in diagnostics, so help names the file that holds the agreement
// for this user. The variable in the fallback hint is a plain literal and has to be kept in step
// by hand.
std::string enable_upload() {
    return "Record that you agree to diagnostic reports being uploaded (kept in " +
           shown(diagnostics::setting_path(), "QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH") +
           "). Nothing is uploaded: this version has no upload";
}

const char* const DISABLE_UPLOAD = "Withdraw that agreement (the default)";

// Plain list of the accepted words; their meaning is in PTT, the help of the command itself.
const char* const PTT_ACTION = "press, release, toggle or cancel";

}  // namespace cli::help
