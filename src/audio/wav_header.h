// A look at a WAV file's RIFF chunks before the WAV library reads it. The library is lenient
// where we must not be (it quietly decodes a truncated data chunk to fewer samples, accepts any
// container it knows, and rounds odd bit depths up to their container), so the facts the
// decoder's results depend on are checked here first.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.h"
#include "platform/read_only_file.h"

namespace voice_audio {

struct WavHeader {
    std::uint16_t format_tag = 0;  // the sub-format for WAVE_FORMAT_EXTENSIBLE files
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;

    bool is_integer_pcm() const { return format_tag == 1; }
};

// Reads the container from an open file (by offset, so its position does not matter). The error
// is a reader message such as "no RIFF tag found".
quillet::Expected<WavHeader, std::string> read_wav_header(const platform::ReadOnlyFile& file);

}  // namespace voice_audio
