// The temporary file a download or an import is written into before it is checked and renamed
// over its target.
//
// Each operation gets its own file beside the target, "<target>.<pid>.<random>.partial", created
// exclusively, so two processes (or two threads) fetching the same file never write into each
// other's, and the process id in the name tells a later run whether its writer is still alive. A
// PartialFile removes its file on every way out except the rename into place, and while it exists
// an interrupt (SIGINT, SIGTERM) removes it too before the process ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.h"

namespace platform {

// The ending every PartialFile's name has.
inline constexpr const char* PARTIAL_SUFFIX = ".partial";

class PartialFile {
public:
    // Creates and opens a new temporary file beside `target` (its folder must exist). The error
    // is the operating system's description.
    static quillet::Expected<std::unique_ptr<PartialFile>, std::string> create(const std::filesystem::path& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes all of `data`.
    quillet::Expected<void, std::string> write(const char* data, std::size_t size);
    // Flushes to the disk and closes, so a rename cannot publish a file whose data is not there.
    quillet::Expected<void, std::string> close();
    // Renames the closed file over `target`; from then on it is no longer removed.
    quillet::Expected<void, std::string> commit();

private:
    PartialFile(std::filesystem::path path, std::filesystem::path target, int fd, int slot);

    std::filesystem::path path_;
    std::filesystem::path target_;
    int fd_ = -1;
    int slot_ = -1;  // the interrupt clean-up's slot for this path, or -1
    bool committed_ = false;
};

}  // namespace platform
