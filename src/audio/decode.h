// Turning WAV files into the program's internal audio: 16 kHz mono PCM16. The element-wise
// conversions here also run inside the microphone callback, so they do no I/O and no locking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// A WAV file opened for decoding in blocks. Opening reads and checks the header; each `decode`
// then goes over the file from its start and hands the 16 kHz mono PCM16 to a sink, one block at
// a time, so memory stays a few hundred kilobytes whatever length or sample rate the file
// declares (a small file that claims 1 Hz expands 16000-fold). A caller that needs the audio
// twice (once to measure it, once to use it) decodes twice instead of keeping it.
class WavDecoder {
public:
    using Sink = std::function<void(std::span<const std::int16_t>)>;

    // Errors carry the path: "{path}: {reader's message}".
    static quillet::Expected<WavDecoder, DecodeError> open(const std::filesystem::path& path);

    WavDecoder(WavDecoder&& other) noexcept;
    WavDecoder& operator=(WavDecoder&& other) noexcept;
    WavDecoder(const WavDecoder&) = delete;
    WavDecoder& operator=(const WavDecoder&) = delete;
    ~WavDecoder();

    // The whole file, in order, in blocks of at most about 64 k samples. A read failure is the
    // reader's message alone (the sink may already have had the blocks before it).
    quillet::Expected<void, DecodeError> decode(const Sink& sink);

    std::uint64_t frames() const;       // as the file declares them
    std::uint32_t sample_rate() const;  // the file's own rate

private:
    struct State;
    explicit WavDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Any WAV file (any rate and channel count; integer 8..32-bit or float samples) as 16 kHz mono
// PCM16, all in memory. An empty data chunk gives an empty result.
quillet::Expected<std::vector<std::int16_t>, DecodeError> decode_wav_file(const std::filesystem::path& path);

// Averages each group of `channels` interleaved samples; a short last group is averaged over
// what it has. 0 or 1 channels returns a copy.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

// Clamps to [-1, 1], scales by 32767 and rounds halves away from zero; NaN becomes 0.
std::vector<std::int16_t> f32_to_i16(std::span<const float> samples);

AudioStats compute_stats(std::span<const std::int16_t> samples);

// compute_stats over audio that arrives in blocks: the same result as over all of it at once.
class StatsCounter {
public:
    void add(std::span<const std::int16_t> samples);
    AudioStats stats() const;

private:
    std::size_t samples_ = 0;
    double sum_sq_ = 0.0;
    int peak_ = 0;
};

}  // namespace voice_audio
