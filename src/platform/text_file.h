// Whole-file reads and replacements of text files, with the system's own error texts.
#pragma once

#include <filesystem>
#include <optional>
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

// The whole file, which must be valid UTF-8 text. A leading byte-order mark (editors on other
// systems write one) is not part of the text and is dropped.
quillet::Expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path);

// At most the last `max_bytes` of the file, read without touching the rest, so that a huge log
// costs no more than the cap. `cut` tells that the file held more than that.
struct FileTail {
    std::string bytes;
    bool cut = false;
};
quillet::Expected<FileTail, FileReadError> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

// `text` without a leading UTF-8 byte-order mark.
std::string_view strip_utf8_bom(std::string_view text);

// Who may read a file we write: `Keep` keeps the present file's permissions (a new file gets
// 0666 less the umask, as any program's would); `Private` makes it 0600 whatever was there.
enum class FileAccess { Keep, Private };

// The one way every file we keep is rewritten. The text goes to a temporary file of its own
// beside the target, is flushed to disk and renamed over the target, and the folder is synced:
// a crash, a full disk or a second process at the same moment leaves either the old file or the
// new one, never a truncated mix. When `path` is a symbolic link (dotfile managers keep user
// files that way), the link is followed and its final target is replaced in the same way, so the
// link stays a link. Missing parent folders are not created.
quillet::Expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text,
                                                   FileAccess access = FileAccess::Keep);

// replace_file after creating any missing parent folders (mode 0777 less the umask).
quillet::Expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text,
                                                FileAccess access = FileAccess::Keep);

// Creates the file with `text` only if nothing exists at `path` yet (never following or replacing
// whatever appeared there meanwhile), creating missing parent folders first. Gives false when
// something was already there, in which case nothing is written.
quillet::Expected<bool, std::string> create_new_file(const std::filesystem::path& path, std::string_view text);

}  // namespace platform
