// SHA-256 of a file on disk, as the catalogue writes digests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace voice_asr_whisper {

// 64 lowercase hexadecimal characters; the error is the operating system's description.
quillet::Expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);

// True when both are the same digest, ignoring ASCII letter case.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace voice_asr_whisper
