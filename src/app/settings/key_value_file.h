// The "key = value" text format shared by the files a user may edit by hand (settings.txt,
// onboarding.txt): how lines are cut and classified, how a file is rewritten in place so that
// comments, unknown lines and order survive, and reading/writing the file itself.
#pragma once

#include "base/debug_quote.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace settings::kv {

// Cut at every line feed; a carriage return directly before the line feed goes with it. A last
// line without a line feed still counts; a line feed at the very end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

enum class LineKind {
    Skip,      // blank or a comment after trimming
    NoEquals,  // something other than a comment without any "="
    Pair,      // key and value, both trimmed; the value may hold further "="
};
struct ParsedLine {
    LineKind kind = LineKind::Skip;
    std::string_view key;
    std::string_view value;
};
ParsedLine parse_line(std::string_view line);

using quillet::debug_quoted;

// The new content of a file whose present text is `present`, for `keys` in canonical order:
// an empty or white-space-only text gets `header` and every key's canonical line; otherwise each
// line is copied as read, except lines of a known key, which become "key = value" (on every
// occurrence), and keys never written are appended in canonical order. Every output line ends
// with one line feed.
std::string rewrite_in_place(std::string_view present, const std::vector<std::string>& keys,
                             const std::function<std::string(std::size_t key_index)>& value_of,
                             std::string_view header);

// Reads a whole UTF-8 text file. A missing file gives nullopt; any other failure, text that is
// not UTF-8 included, gives the operating system's (or the decoder's) message.
quillet::Expected<std::optional<std::string>, std::string> read_text_file(const std::filesystem::path& path);

// Creates the parent folder with its ancestors, then replaces the file atomically (through a
// symbolic link to its target): see platform::write_file.
quillet::Expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace settings::kv
