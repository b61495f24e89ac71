// Test WAV files: real ones written by libsndfile in any of its formats, and hand-made byte
// images for headers libsndfile would never write (odd bit depths, rate 0, broken chunks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

// Writes interleaved normalised floats through libsndfile; `format` is an SF_FORMAT_* value.
void write_sndfile(const std::filesystem::path& path, int format, int sample_rate, int channels,
                   const std::vector<float>& interleaved);
// Same, with integers handed to libsndfile's int interface (left-justified 32-bit).
void write_sndfile_int(const std::filesystem::path& path, int format, int sample_rate, int channels,
                       const std::vector<int>& interleaved);
void write_sndfile_short(const std::filesystem::path& path, int sample_rate, int channels,
                         const std::vector<std::int16_t>& interleaved);

struct RawWav {
    std::uint16_t format_tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 16000;
    std::uint16_t bits_per_sample = 16;
    std::uint16_t block_align = 2;
    std::string data = {};                  // the data chunk's bytes
    std::uint32_t declared_data_length = 0; // 0: the real length
};

// A canonical 44-byte header followed by the data.
std::string raw_wav_bytes(const RawWav& w);

}  // namespace audio_test
