// Whole-file reads and replacements of text files, with the system's own error texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace platform {

struct FileReadError {
    bool not_found = false;  // the file does not exist (the manifest's fresh-start case)
    std::string message;     // the system's message, e.g. "No such file or directory"
};

// The whole file, as it is.
quillet::Expected<std::string, FileReadError> read_file(const std::filesystem::path& path);

// The whole file, which must be valid UTF-8 text.
quillet::Expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path);

// Writes `text` over the file in place (creating it, and any missing parent folders, first).
quillet::Expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text);

// Replaces the file's content with `text`. The text goes to "<path>.partial" first and is
// renamed over the target, so a failed or interrupted write never leaves a truncated file where
// the previous version was.
quillet::Expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace platform
