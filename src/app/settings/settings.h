// The user's lasting choices for live dictation, kept in settings.txt as "key = value" lines
// that a person may edit by hand. Reading is tolerant (a bad line is reported and skipped);
// writing rewrites the file in place, keeping comments, other lines and their order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/hold_key.h"
#include "app/common/choices.h"
#include "base/expected.h"

namespace settings {

// How a transcript reaches the focused field: clipboard plus a synthesized paste, the clipboard
// alone, or typed by synthesized keys without touching the clipboard (for applications where a
// synthesized paste misbehaves).
enum class InsertionMode { Paste, ClipboardOnly, Type };

// The hold key, dictation mode and model are the choices shared with the command line (the hold
// key's table lives with the live subsystem), so that a value the settings file accepts is
// exactly what `dictate` accepts after its options.
struct Settings {
    voice_live::HoldKey hold_key = voice_live::DEFAULT_HOLD_KEY;
    common::DictateMode mode = common::DictateMode::Ptt;
    common::ModelArg model = common::ModelArg::BaseEn;
    InsertionMode insertion = InsertionMode::Paste;
    bool hud_enabled = true;
    bool sound_enabled = true;
    bool update_check_enabled = true;
    // Where the hold key's presses come from (auto: decided from the session at start).
    common::HoldKeySource hold_key_source = common::HoldKeySource::Auto;
    // Recognise finished sentences while the key is still held (off until measured on real voices).
    bool transcribe_while_speaking = false;

    bool operator==(const Settings&) const = default;
};

// "Settings { hold_key: LeftOption, mode: Ptt, ... }", the form the diagnostics bundle shows.
std::string debug_string(const Settings& s);

// The value names written to and accepted from the file ("left-option", "ptt", "tiny.en",
// "clipboard-only", "type") and the variant names of the debug form ("LeftOption", "Ptt", ...).
const char* hold_key_value_name(voice_live::HoldKey k);
const char* hold_key_debug_name(voice_live::HoldKey k);
const char* dictate_mode_value_name(common::DictateMode m);
const char* dictate_mode_debug_name(common::DictateMode m);
const char* insertion_value_name(InsertionMode m);
const char* insertion_debug_name(InsertionMode m);

struct SettingsParseError {
    uint64_t line = 0;  // 1-based, blank and comment lines counted
    std::string message;
    std::string display() const;  // "line {line}: {message}"
};

struct LoadResult {
    Settings settings;
    std::vector<SettingsParseError> errors;  // in line order
};

struct SettingsError {
    enum class Kind { NoDataDir, Io };
    Kind kind = Kind::Io;
    std::string io_message;  // the operating system's text, for Io

    static SettingsError no_data_dir() { return {Kind::NoDataDir, {}}; }
    static SettingsError io(std::string message) { return {Kind::Io, std::move(message)}; }
    std::string display() const;
};

// The eight key names in canonical (writing) order. A ninth, hold_key_source, is written after
// them only once a source other than "auto" has been chosen (and kept from then on).
const std::vector<std::string>& key_names();

// $QUILLET_VOICE_SETTINGS_PATH when set, valid UTF-8 and not empty; otherwise settings.txt in
// the configuration folder; nullopt when neither a home folder nor XDG_CONFIG_HOME is known.
std::optional<std::filesystem::path> default_path();

// The text written for `key`, or nullopt when `key` is not one of the eight names.
std::optional<std::string> settings_value(const Settings& s, std::string_view key);

// The parsing half of load, over a file's text, for callers that already hold it.
LoadResult parse(std::string_view text);
// The writing half of save: the new file content given the present one.
std::string render(std::string_view present, const Settings& s);

quillet::Expected<LoadResult, SettingsError> load();
quillet::Expected<void, SettingsError> save(const Settings& s);

}  // namespace settings
