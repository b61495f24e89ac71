// The temporary files a model is written into before it is verified and renamed into the cache
// (platform::PartialFile, "<file>.<pid>.<random>.partial"), and the sweep that clears away the
// ones whose writer is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/partial_file.h"

namespace voice_asr_whisper {

using platform::PartialFile;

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
