// What the cache remembers about a model file it verified: its size, modification time and
// SHA-256, kept beside it as "<file>.verified". A file that still has the recorded size and time
// is the file that was verified, so it is trusted without hashing it again; one that changed is
// hashed once more before it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.h"

namespace voice_asr_whisper {

struct VerifiedRecord {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string sha256;
    bool operator==(const VerifiedRecord&) const = default;
};

std::filesystem::path verified_record_path(const std::filesystem::path& model_path);

// The file's current size and modification time with `sha256`; nullopt when it cannot be read.
std::optional<VerifiedRecord> describe_file(const std::filesystem::path& model_path, const std::string& sha256);

// The record kept beside `model_path`, or nullopt when there is none or it cannot be read.
std::optional<VerifiedRecord> read_verified_record(const std::filesystem::path& model_path);

// Writes the record beside `model_path` (through a temporary file and a rename).
quillet::Expected<void, std::string> write_verified_record(const std::filesystem::path& model_path,
                                                           const VerifiedRecord& record);

void remove_verified_record(const std::filesystem::path& model_path);

}  // namespace voice_asr_whisper
