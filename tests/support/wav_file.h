// A plain 16 kHz mono PCM16 WAV file, byte by byte, for tests that feed audio to the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

void write_pcm16_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);

}  // namespace testing_support
