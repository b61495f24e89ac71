#include "app/dictionary/dictionary.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include "app/dictionary/starter_text.h"
#include "base/debug_quote.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "core/full_case.h"
#include "platform/text_file.h"

namespace dictionary {
namespace {

namespace fs = std::filesystem;
using quillet::Unexpected;

// Case-insensitive identity of a term or spoken form: full Unicode lower-casing, so "Straße" and
// "STRASSE" stay different but "KUBERNETES" and "kubernetes" are one entry.
std::string key_of(std::string_view s) {
    std::u32string lower;
    for (char32_t cp : quillet::utf8::decode(s)) lower += voice_core::full_lower(cp);
    std::string out;
    for (char32_t cp : lower) out += quillet::utf8::encode(cp);
    return out;
}

struct FirstMapping {
    std::string written;
    std::size_t line;
};

class Parser {
public:
    void line(std::string_view raw, std::size_t number) {
        const std::string_view trimmed = quillet::utf8::trim(raw);
        if (trimmed.empty() || trimmed.front() == '#') return;
        if (const auto arrow = trimmed.find("=>"); arrow != std::string_view::npos) {
            rule(trimmed, arrow, number);
        } else {
            term(trimmed, number);
        }
    }

    Dictionary take() { return std::move(dict_); }

    void expect_lines(std::size_t n) {
        dict_.terms.reserve(n);
        term_by_hash_.reserve(n);
    }

private:
    void term(std::string_view text, std::size_t number) {
        if (!first_sighting(key_of(text))) {
            dict_.duplicates.push_back({std::string(text), number});
            return;
        }
        dict_.terms.push_back({std::string(text), 1.0f});
    }

    // Whether no earlier term has this identity. Only a hash per term is kept (a large dictionary
    // would otherwise hold every term twice over); on a matching hash the earlier term's own
    // identity is compared, and the rare keys whose hash another key already took are kept whole.
    bool first_sighting(const std::string& key) {
        const std::uint64_t h = std::hash<std::string>{}(key);
        const auto [it, fresh] = term_by_hash_.try_emplace(h, dict_.terms.size());
        if (fresh) return true;
        if (key_of(dict_.terms[it->second].text) == key) return false;
        return colliding_keys_.insert(key).second;
    }

    void rule(std::string_view text, std::size_t arrow, std::size_t number) {
        const std::string spoken(quillet::utf8::trim(text.substr(0, arrow)));
        const std::string written(quillet::utf8::trim(text.substr(arrow + 2)));
        auto warn = [&](std::string message) { dict_.warnings.push_back({std::move(message), number}); };
        if (spoken.empty()) return warn("empty spoken form before '=>'");
        if (written.empty()) return warn("empty written form after '=>'");
        if (written.find("=>") != std::string::npos) {
            return warn("written form contains a second '=>' -- only one mapping per line is supported (got " +
                        quillet::debug_quoted(text) + ")");
        }
        const auto [it, fresh] = seen_spoken_.try_emplace(key_of(spoken), FirstMapping{written, number});
        if (!fresh) {
            if (it->second.written != written) {
                return warn("'" + spoken + "' was already mapped to '" + it->second.written + "' on line " +
                            std::to_string(it->second.line) + "; ignoring the conflicting mapping to '" + written +
                            "' here (ambiguous -- keeping the first)");
            }
            dict_.duplicates.push_back({spoken + " => " + written, number});
            return;
        }
        dict_.rules.emplace_back(quillet::utf8::split_whitespace(spoken), written);
    }

    Dictionary dict_;
    std::unordered_map<std::uint64_t, std::size_t> term_by_hash_;  // key hash -> index in terms
    std::set<std::string> colliding_keys_;
    std::map<std::string, FirstMapping> seen_spoken_;
};

quillet::Expected<void, DictionaryError> write_starter(const fs::path& path) {
    // Folders are created with mode 0777 before the umask, the file with 0666. The file is created
    // exclusively: one that appeared since the check (an editor's save, a second process seeding
    // too) is the user's and is read as it is.
    if (auto created = platform::create_new_file(path, STARTER_TEXT); !created)
        return Unexpected(DictionaryError::io(std::move(created).error()));
    return {};
}

// The whole file; nullopt when it does not exist (it may vanish between seeding and reading).
quillet::Expected<std::optional<std::string>, DictionaryError> read_all(const fs::path& path) {
    auto text = platform::read_file(path);
    if (text) return std::optional<std::string>(std::move(*text));
    if (text.error().not_found) return std::optional<std::string>();
    return Unexpected(DictionaryError::io(std::move(text.error().message)));
}

}  // namespace

std::string DuplicateEntry::display() const { return "line " + std::to_string(line) + ": " + text; }

std::string DictionaryError::display() const {
    switch (kind) {
        case Kind::NoDataDir:
            return std::string("could not resolve a platform data directory for the user dictionary; set ") + PATH_ENV +
                   " or pass an explicit path";
        case Kind::Io: return "dictionary I/O error: " + io_message;
    }
    return io_message;
}

std::optional<fs::path> default_path() {
    if (auto p = quillet::paths::env_override(PATH_ENV)) return p;
    if (auto dir = quillet::paths::config_dir()) return *dir / "dictionary.txt";
    return std::nullopt;
}

Dictionary parse(std::string_view text) {
    Parser parser;
    // Most lines of a large dictionary are terms: reserving once avoids growing by copies.
    parser.expect_lines(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t number = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        parser.line(line, ++number);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return parser.take();
}

quillet::Expected<Dictionary, DictionaryError> load_or_seed(const fs::path& path) {
    // Seeded whenever the file cannot be looked at (missing, or a folder on the way unreadable).
    std::error_code missing;
    (void)fs::status(path, missing);
    if (missing) {
        if (auto seeded = write_starter(path); !seeded) return Unexpected(std::move(seeded).error());
    }
    auto text = read_all(path);
    if (!text) return Unexpected(std::move(text).error());
    if (!text->has_value()) return Dictionary{};
    if (!quillet::utf8::is_valid(**text)) return Unexpected(DictionaryError::io("stream did not contain valid UTF-8"));
    Dictionary dict = parse(platform::strip_utf8_bom(**text));
    dict.file_read = true;
    return dict;
}

quillet::Expected<Dictionary, DictionaryError> load_or_seed_default() {
    const auto path = default_path();
    if (!path) return Unexpected(DictionaryError::no_data_dir());
    return load_or_seed(*path);
}

}  // namespace dictionary
