// The temporary files a model is written into before it is verified and renamed into the cache.
//
// Each download or import gets its own file beside the model, "<file>.<pid>.<random>.partial",
// created exclusively, so two processes (or two threads) fetching the same model never write into
// each other's file, and the process id in the name tells a later run whether its writer is still
// alive. A PartialFile removes its file on every way out except the rename into place, and while
// it exists an interrupt (SIGINT, SIGTERM) removes it too before the process ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"

namespace voice_asr_whisper {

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

// A temporary file found in the cache folder.
struct FoundPartial {
    std::filesystem::path path;
    std::optional<std::int64_t> pid;  // the writer named in the file name
    bool stale = false;               // its writer is gone, it is older than a day, or it has no writer's name
    bool removed = false;             // stale and deleted
};

// Lists the temporary files of the models named `file_names` in `dir` and deletes the stale ones.
// A file is stale when it is older than `max_age`, when the process named in it no longer exists,
// or when its name carries no process id (left by an older version). Sorted by path; a missing
// folder has none.
std::vector<FoundPartial> sweep_partials(const std::filesystem::path& dir, const std::vector<std::string>& file_names,
                                         std::chrono::seconds max_age = std::chrono::hours(24));

}  // namespace voice_asr_whisper
