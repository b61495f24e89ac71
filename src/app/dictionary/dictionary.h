// The user dictionary, dictionary.txt: one term per line for bias layer 2, or a literal
// substitution "spoken form => written form" for the normalizer. The file is the user's: bad
// lines become warnings and the rest is still used, and the program writes it only to seed it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "core/bias_context.h"
#include "core/normalizer.h"

namespace dictionary {

inline constexpr const char* PATH_ENV = "QUILLET_VOICE_DICTIONARY_PATH";

// One diagnostic about a line: a warning message, or the repeated entry for a duplicate.
struct DuplicateEntry {
    std::string text;
    std::size_t line = 0;  // 1-based

    std::string display() const;  // "line {line}: {text}"
    bool operator==(const DuplicateEntry&) const = default;
};

struct Dictionary {
    std::vector<voice_core::BiasTerm> terms;     // file order, weight 1.0
    std::vector<voice_core::LiteralRule> rules;  // file order; callers append them after the defaults
    std::vector<DuplicateEntry> warnings;        // rejected or conflicting lines
    std::vector<DuplicateEntry> duplicates;      // exact repeats, ignored silently
    bool file_read = false;                      // false when the file vanished before it was read
};

struct DictionaryError {
    enum class Kind { NoDataDir, Io };

    Kind kind = Kind::Io;
    std::string io_message;  // the operating system's text, for Io

    static DictionaryError no_data_dir() { return {Kind::NoDataDir, {}}; }
    static DictionaryError io(std::string message) { return {Kind::Io, std::move(message)}; }

    std::string display() const;
    bool operator==(const DictionaryError&) const = default;
};

// QUILLET_VOICE_DICTIONARY_PATH when set, valid UTF-8 and not empty; otherwise dictionary.txt in
// the configuration folder, which needs $HOME or an absolute $XDG_CONFIG_HOME. Without either
// there is no path rather than a guess in a shared temporary folder.
std::optional<std::filesystem::path> default_path();

// Parses dictionary text, which must already be valid UTF-8. `file_read` is left false.
Dictionary parse(std::string_view text);

// Creates the file at `path` with the starter text when its metadata cannot be read (creating
// missing parent folders), then reads and parses it.
quillet::Expected<Dictionary, DictionaryError> load_or_seed(const std::filesystem::path& path);

// load_or_seed at default_path(); NoDataDir when there is none.
quillet::Expected<Dictionary, DictionaryError> load_or_seed_default();

}  // namespace dictionary
