// Turning WAV files into the program's internal audio: 16 kHz mono PCM16. The element-wise
// conversions here also run inside the microphone callback, so they do no I/O and no locking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace voice_audio {

struct DecodeError {
    enum class Kind { Wav, Unsupported };

    Kind kind = Kind::Wav;
    std::string text;

    static DecodeError wav(std::string text) { return {Kind::Wav, std::move(text)}; }
    static DecodeError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

    // "failed to open/parse WAV file: {text}" / "unsupported sample format: {text}"
    std::string display() const;
    // "Wav" / "Unsupported"
    std::string_view debug_name() const;

    bool operator==(const DecodeError&) const = default;
};

struct AudioStats {
    std::size_t samples = 0;
    double duration_s = 0.0;  // samples / 16000: the samples are taken to be 16 kHz
    double rms = 0.0;         // on the PCM16 scale, 0..32768
    std::uint16_t peak = 0;   // largest absolute value, so -32768 gives 32768

    bool operator==(const AudioStats&) const = default;
};

// Any WAV file (any rate and channel count; integer 8..32-bit or float samples) as 16 kHz mono
// PCM16. An empty data chunk gives an empty result.
quillet::Expected<std::vector<std::int16_t>, DecodeError> decode_wav_file(const std::filesystem::path& path);

// Averages each group of `channels` interleaved samples; a short last group is averaged over
// what it has. 0 or 1 channels returns a copy.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

// Clamps to [-1, 1], scales by 32767 and rounds halves away from zero; NaN becomes 0.
std::vector<std::int16_t> f32_to_i16(std::span<const float> samples);

AudioStats compute_stats(std::span<const std::int16_t> samples);

}  // namespace voice_audio
