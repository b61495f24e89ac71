/*
 * Converts Settings to and from the text of the settings file. One table for each enumeration
 * defined here supplies the names for reading, writing and the debug form, so the three cannot
 * drift apart. load finds the path, reads the text and hands it to parse, which starts from the
 * defaults and overwrites only what it recognises. save reads the present text again, lets render
 * merge the settings into it through settings_value, and writes the result back.
 */
#include "app/settings/settings.h"

#include <array>

#include "app/settings/key_value_file.h"
#include "base/ascii.h"
#include "base/paths.h"

namespace settings {
namespace fs = std::filesystem;

namespace {

// One row of a name table. Files already saved hold the text in name, so renaming one makes parse
// report the old spelling and keep the default.
template <class E>
struct Named {
    E value;
    const char* name;   // value name in the file and on the command line
    const char* debug;  // variant name
};

constexpr std::array<Named<common::DictateMode>, 2> MODES{{
    {common::DictateMode::Ptt, "ptt", "Ptt"},
    {common::DictateMode::Toggle, "toggle", "Toggle"},
}};
constexpr std::array<Named<common::HoldKeySource>, 5> KEY_SOURCES{{
    {common::HoldKeySource::Auto, "auto", "Auto"},
    {common::HoldKeySource::X11, "x11", "X11"},
    {common::HoldKeySource::Ptt, "ptt", "Ptt"},
    {common::HoldKeySource::Evdev, "evdev", "Evdev"},
    {common::HoldKeySource::Portal, "portal", "Portal"},
}};
constexpr std::array<Named<common::ModelArg>, 2> MODELS{{
    {common::ModelArg::TinyEn, "tiny.en", "TinyEn"},
    {common::ModelArg::BaseEn, "base.en", "BaseEn"},
}};
constexpr std::array<Named<InsertionMode>, 3> INSERTIONS{{
    {InsertionMode::Paste, "paste", "Paste"},
    {InsertionMode::ClipboardOnly, "clipboard-only", "ClipboardOnly"},
    {InsertionMode::Type, "type", "Type"},
}};

// Finds the row for a value by a linear search. A new enumerator needs its own row and a larger
// array size; without them it would be written under the first row's name.
template <class E, std::size_t N>
const Named<E>& entry(const std::array<Named<E>, N>& table, E v) {
    for (const auto& e : table) {
        if (e.value == v) return e;
    }
    return table[0];  // unreachable: every enumerator is in its table
}

// Enumerations accept their value names in any ASCII case; the insertion mode does not, so it
// goes through `exact`.
template <class E, std::size_t N>
bool match(const std::array<Named<E>, N>& table, std::string_view value, bool exact, E& out) {
    for (const auto& e : table) {
        // out changes only on a match, so a refused value leaves whatever the setting held before.
        if (exact ? value == e.name : quillet::ascii::equal_ignore_case(value, e.name)) {
            out = e.value;
            return true;
        }
    }
    return false;
}

// Hold keys come from their own table, with the same any-case rule as the other enumerations.
bool match_hold_key(std::string_view value, voice_live::HoldKey& out) {
    auto k = voice_live::hold_key_named(value, true);
    if (k) out = *k;
    return k.has_value();
}

// Only the exact lower-case words count: "True" or "1" is refused and leaves out as it was.
bool match_bool(std::string_view value, bool& out) {
    if (value == "true") out = true;
    else if (value == "false") out = false;
    else return false;
    return true;
}

// The hold key's source: "hold_key_source = auto|x11|ptt|evdev|portal".
constexpr std::string_view OPTIONAL_KEY = "hold_key_source";

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Used by rewrite_in_place only when the present text is blank; a file with content keeps its own
// opening lines. parse skips these lines as comments and a blank.
constexpr std::string_view HEADER =
    "# quillet-voice settings -- edit directly or use the Settings window.\n"
    "# Changes here take effect the next time `dictate` starts.\n"
    "\n";

}  // namespace

const char* hold_key_value_name(voice_live::HoldKey k) { return voice_live::value_name(k); }
const char* hold_key_debug_name(voice_live::HoldKey k) { return voice_live::debug_name(k); }
const char* dictate_mode_value_name(common::DictateMode m) { return entry(MODES, m).name; }
const char* dictate_mode_debug_name(common::DictateMode m) { return entry(MODES, m).debug; }
const char* insertion_value_name(InsertionMode m) { return entry(INSERTIONS, m).name; }
const char* insertion_debug_name(InsertionMode m) { return entry(INSERTIONS, m).debug; }

std::string debug_string(const Settings& s) {
    return std::string("Settings { hold_key: ") + hold_key_debug_name(s.hold_key) +
           ", mode: " + dictate_mode_debug_name(s.mode) + ", model: " + entry(MODELS, s.model).debug +
           ", insertion: " + insertion_debug_name(s.insertion) + ", hud_enabled: " + bool_text(s.hud_enabled) +
           ", sound_enabled: " + bool_text(s.sound_enabled) +
           ", update_check_enabled: " + bool_text(s.update_check_enabled) +
           ", hold_key_source: " + entry(KEY_SOURCES, s.hold_key_source).debug +
           ", transcribe_while_speaking: " + bool_text(s.transcribe_while_speaking) + " }";
}

std::string SettingsParseError::display() const { return "line " + std::to_string(line) + ": " + message; }

std::string SettingsError::display() const {
    if (kind == Kind::NoDataDir) {
        return "could not resolve a platform data directory for settings; set QUILLET_VOICE_SETTINGS_PATH or "
               "pass an explicit path";
    }
    return "settings I/O error: " + io_message;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. render writes keys missing from a file in this order.
const std::vector<std::string>& key_names() {
    static const std::vector<std::string> keys = {"hold_key",    "mode",          "model",
                                                  "insertion",   "hud_enabled",   "sound_enabled",
                                                  "update_check_enabled", "transcribe_while_speaking"};
    return keys;
}

std::optional<fs::path> default_path() {
    // The override names the file itself, so "settings.txt" is added only to the configuration
    // folder.
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_SETTINGS_PATH")) return *o;
    if (auto dir = quillet::paths::config_dir()) return *dir / "settings.txt";
    return std::nullopt;
}

// Must answer for each name in key_names() and for hold_key_source too, because render
// dereferences the result without testing it. A new key therefore needs a line here, one in parse
// and an entry in key_names().
std::optional<std::string> settings_value(const Settings& s, std::string_view key) {
    if (key == "hold_key") return hold_key_value_name(s.hold_key);
    if (key == OPTIONAL_KEY) return entry(KEY_SOURCES, s.hold_key_source).name;
    if (key == "mode") return dictate_mode_value_name(s.mode);
    if (key == "model") return entry(MODELS, s.model).name;
    if (key == "insertion") return insertion_value_name(s.insertion);
    if (key == "hud_enabled") return bool_text(s.hud_enabled);
    if (key == "sound_enabled") return bool_text(s.sound_enabled);
    if (key == "update_check_enabled") return bool_text(s.update_check_enabled);
    if (key == "transcribe_while_speaking") return bool_text(s.transcribe_while_speaking);
    return std::nullopt;
}

LoadResult parse(std::string_view text) {
    LoadResult r;
    Settings& s = r.settings;
    uint64_t number = 0;
    for (std::string_view line : kv::split_lines(text)) {
        // Counted before any line is skipped, so that reported numbers match what an editor shows.
        ++number;
        kv::ParsedLine p = kv::parse_line(line);
        if (p.kind == kv::LineKind::Skip) continue;
        if (p.kind == kv::LineKind::NoEquals) {
            // Quotes the line as it was cut, before trimming, so the user can find it in the file.
            r.errors.push_back({number, "expected `key = value`, found " + kv::debug_quoted(line)});
            continue;
        }
        // Stays true unless a known key has a value its matcher refuses; unknown keys leave
        // through continue and raise no error.
        bool ok = true;
        if (p.key == "hold_key") ok = match_hold_key(p.value, s.hold_key);
        else if (p.key == OPTIONAL_KEY) ok = match(KEY_SOURCES, p.value, false, s.hold_key_source);
        else if (p.key == "mode") ok = match(MODES, p.value, false, s.mode);
        else if (p.key == "model") ok = match(MODELS, p.value, false, s.model);
        else if (p.key == "insertion") ok = match(INSERTIONS, p.value, true, s.insertion);
        else if (p.key == "hud_enabled") ok = match_bool(p.value, s.hud_enabled);
        else if (p.key == "sound_enabled") ok = match_bool(p.value, s.sound_enabled);
        else if (p.key == "update_check_enabled") ok = match_bool(p.value, s.update_check_enabled);
        else if (p.key == "transcribe_while_speaking") ok = match_bool(p.value, s.transcribe_while_speaking);
        else continue;  // keys of other tools or later versions are left alone
        if (!ok) {
            r.errors.push_back(
                {number, "`" + std::string(p.key) + "` = " + std::string(p.value) + " is not a recognized value"});
        }
    }
    return r;
}

// Chooses the keys to write and leaves the merging to rewrite_in_place. Empty text with the source
// at Auto gives the header and eight lines; with the source at X11 a ninth line, "hold_key_source
// = x11", follows.
std::string render(std::string_view present, const Settings& s) {
    std::vector<std::string> keys = key_names();
    // Written once a source other than the automatic one is chosen (and kept from then on), so the
    // files of everyone who never chose one keep their eight lines.
    bool mentioned = false;
    for (std::string_view line : kv::split_lines(present)) {
        kv::ParsedLine p = kv::parse_line(line);
        // Only a real pair counts, so a commented-out "# hold_key_source = x11" does not bring the
        // key into the file.
        mentioned |= p.kind == kv::LineKind::Pair && p.key == OPTIONAL_KEY;
    }
    // A line already present must be in the list even when the source is back to Auto. Otherwise
    // it would be copied as an unknown line, and the old source would return at the next load.
    if (mentioned || s.hold_key_source != common::HoldKeySource::Auto) keys.emplace_back(OPTIONAL_KEY);
    // The index refers to the local list, which may hold the ninth key, and not to key_names().
    return kv::rewrite_in_place(present, keys, [&](std::size_t i) { return *settings_value(s, keys[i]); },
                                HEADER);
}

quillet::Expected<LoadResult, SettingsError> load() {
    auto path = default_path();
    if (!path) return quillet::Unexpected(SettingsError::no_data_dir());
    auto text = kv::read_text_file(*path);
    if (!text) return quillet::Unexpected(SettingsError::io(text.error()));
    // No file yet means the defaults with no errors, as on a first run.
    if (!*text) return LoadResult{};
    return parse(**text);
}

quillet::Expected<void, SettingsError> save(const Settings& s) {
    auto path = default_path();
    if (!path) return quillet::Unexpected(SettingsError::no_data_dir());
    // An unreadable present file is replaced by a fresh one rather than blocking the save.
    auto present = kv::read_text_file(*path);
    // Both a missing and an unreadable file end up as empty text here, which makes render start
    // again with the header.
    std::string old = (present && *present) ? std::move(**present) : std::string();
    auto written = kv::write_text_file(*path, render(old, s));
    if (!written) return quillet::Unexpected(SettingsError::io(written.error()));
    return {};
}

}  // namespace settings
