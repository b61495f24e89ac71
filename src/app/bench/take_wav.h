// Writing a recorded take: a standard PCM WAV file (RIFF/WAVE), 16000 Hz, one channel, 16-bit
// signed little-endian samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/error.h"

namespace bench {

// Creates or truncates `path`. Errors: "creating WAV writer", "writing PCM sample" or
// "finalizing WAV file", each with the system's message as cause.
quillet::Result<void> write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples);

}  // namespace bench
