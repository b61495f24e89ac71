/*
 * Decodes WAV files to 16 kHz mono PCM16 and holds the sample conversions that microphone capture
 * shares. WavDecoder::open checks the header on its own before libsndfile opens the same
 * descriptor. decode then rewinds and sends blocks through downmix_to_mono, one StreamingResampler
 * and f32_to_i16 to the sink, with a flush at the end. decode_wav_file gathers those blocks in one
 * vector, while StatsCounter measures samples as they come. Calls to decode on one decoder share
 * its file position and must not overlap.
 */
#include "audio/decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "audio/resample.h"
#include "audio/wav_header.h"

namespace voice_audio {
namespace {

using quillet::Unexpected;

// Sole owner of a libsndfile handle, which may be null; sf_close runs once, in the destructor.
class SoundFile {
public:
    explicit SoundFile(SNDFILE* f) : f_(f) {}
    ~SoundFile() {
        if (f_ != nullptr) sf_close(f_);
    }
    SoundFile(const SoundFile&) = delete;
    // Swapping hands the old handle to the source object, whose destructor closes it. In open()
    // that is a temporary which ends up with the initial null.
    SoundFile& operator=(SoundFile&& other) noexcept {
        std::swap(f_, other.f_);
        return *this;
    }
    SNDFILE* get() const { return f_; }

private:
    SNDFILE* f_;
};

// Decides which read call decode uses: these subtypes go through sf_readf_int, float and double
// through sf_readf_float.
bool is_integer_subtype(int subtype) {
    return subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 ||
           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

// One read of this many interleaved samples at most, and fewer frames when the rate is low, so
// that a block resamples to at most about as many outputs: memory per block stays bounded for
// 65535 channels and for 1 Hz alike.
constexpr std::size_t BLOCK_SAMPLES = 65536;
constexpr std::uint32_t OUTPUT_RATE = 16000;

std::size_t frames_per_block(const SF_INFO& info) {
    const auto channels = static_cast<std::size_t>(info.channels);
    // Whole frames only, and at least one: stereo gives 32768 frames, 65535 channels give 1. The
    // division relies on open() having refused a channel count of zero or less.
    std::size_t frames = std::max<std::size_t>(1, BLOCK_SAMPLES / channels);
    const auto rate = static_cast<std::uint64_t>(info.samplerate);
    // Low rates grow when resampled, so the input shrinks in proportion: 8000 Hz mono reads 32768
    // frames for about 65536 outputs, and 1 Hz reads 4 frames for about 64000.
    if (rate < OUTPUT_RATE) frames = std::min<std::size_t>(frames, std::max<std::uint64_t>(1, BLOCK_SAMPLES * rate / OUTPUT_RATE));
    return frames;
}

}  // namespace

std::string DecodeError::display() const {
    switch (kind) {
        case Kind::Wav: return "failed to open/parse WAV file: " + text;
        case Kind::Unsupported: return "unsupported sample format: " + text;
    }
    return text;
}

std::string_view DecodeError::debug_name() const { return kind == Kind::Wav ? "Wav" : "Unsupported"; }

// Members are destroyed in reverse order, so file must stay declared after source: sf_close then
// runs while the descriptor is still open.
struct WavDecoder::State {
    explicit State(platform::ReadOnlyFile file) : source(std::move(file)) {}
    platform::ReadOnlyFile source;  // closed after the library lets go of it
    SoundFile file{nullptr};
    SF_INFO info{};
    bool integer = false;
};

WavDecoder::WavDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete State to delete
// it. A moved-from decoder holds no State, so it may only be destroyed or assigned to.
WavDecoder::WavDecoder(WavDecoder&& other) noexcept = default;
WavDecoder& WavDecoder::operator=(WavDecoder&& other) noexcept = default;
WavDecoder::~WavDecoder() = default;

quillet::Expected<WavDecoder, DecodeError> WavDecoder::open(const std::filesystem::path& path) {
    const std::string shown = path.string();
    auto header_error = [&](const std::string& message) { return Unexpected(DecodeError::wav(shown + ": " + message)); };

    auto source = platform::ReadOnlyFile::open(path);
    if (!source) return header_error(source.error());

    auto header = read_wav_header(*source);
    if (!header) return header_error(header.error());
    const WavHeader& h = *header;
    if (h.channels == 0) return header_error("file contains zero channels");
    // The resampler's ratio would be infinite.
    if (h.sample_rate == 0) return header_error("sample rate is 0");
    if (h.is_integer_pcm()) {
        if (h.bits_per_sample == 0) return header_error("bits per sample is 0");
        if (h.bits_per_sample > 32) {
            return Unexpected(DecodeError::unsupported(std::to_string(h.bits_per_sample) + "-bit integer PCM"));
        }
    }
    // The zero test guards the modulo. For 16-bit stereo with a block align of 4, a data length of
    // 10 leaves 2 bytes over and is refused.
    if (h.block_align != 0 && h.data_length % h.block_align != 0) {
        return header_error("data chunk length is not a multiple of sample size");
    }

    auto state = std::make_unique<State>(std::move(*source));
    // SF_FALSE tells the library not to close the descriptor, which stays owned by source;
    // otherwise it would be closed twice.
    state->file = SoundFile(sf_open_fd(state->source.descriptor(), SFM_READ, &state->info, SF_FALSE));
    // With no handle to ask, a null argument fetches the message of the failed open.
    if (state->file.get() == nullptr) return header_error(sf_strerror(nullptr));
    const SF_INFO& info = state->info;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // libsndfile recognises many containers by content, so anything but plain or extensible WAV is
    // turned away here.
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return header_error("no RIFF tag found");
    if (!is_integer_subtype(subtype) && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) {
        return header_error("the wave format of the file is not supported");
    }
    // These fields are signed; refusing negative values and zero rates or channels here is what
    // makes the later unsigned casts and divisions valid.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) return header_error("inconsistent fmt chunk");
    state->integer = is_integer_subtype(subtype);
    return WavDecoder(std::move(state));
}

// Integer samples come from the library left-justified in 32 bits, so dividing by 2^31 is exactly
// the sample divided by 2^(bits - 1) for every container depth (8-bit unsigned data arrives
// centred on 0). Downmixing whole frames block by block and pushing the blocks through one
// resampler gives exactly what converting the whole file at once gives.
quillet::Expected<void, DecodeError> WavDecoder::decode(const Sink& sink) {
    SNDFILE* file = state_->file.get();
    const SF_INFO& info = state_->info;
    const auto channels = static_cast<std::uint16_t>(info.channels);
    // Rewinding to frame 0 is what lets decode run more than once on the same decoder.
    if (sf_seek(file, 0, SEEK_SET) != 0) return Unexpected(DecodeError::wav(sf_strerror(file)));

    const std::size_t block_frames = frames_per_block(info);
    const std::size_t block_samples = block_frames * static_cast<std::size_t>(channels);
    std::vector<float> interleaved(block_samples);
    std::vector<int> raw(state_->integer ? block_samples : 0);
    // Created afresh per call, so a second pass does not inherit samples or position from the
    // first.
    StreamingResampler resampler(static_cast<std::uint32_t>(info.samplerate), OUTPUT_RATE);
    auto emit = [&](const std::vector<float>& at_16k) {
        if (at_16k.empty()) return;
        const auto pcm = f32_to_i16(at_16k);
        // The block lives only for this call, so a sink that needs the samples later must copy
        // them.
        sink(pcm);
    };

    sf_count_t left = info.frames;
    while (left > 0) {
        // The last block may be short: 100000 mono frames at 44.1 kHz are read as 65536 and then
        // 34464.
        const auto want = static_cast<sf_count_t>(std::min<std::uint64_t>(block_frames, static_cast<std::uint64_t>(left)));
        sf_count_t got = 0;
        if (state_->integer) {
            got = sf_readf_int(file, raw.data(), want);
            const auto n = static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels;
            // A 16-bit sample of 16384 arrives shifted up by 16 bits as 1073741824 and becomes
            // 0.5.
            std::transform(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n), interleaved.begin(),
                           [](int v) { return static_cast<float>(v) / 2147483648.0f; });
        } else {
            got = sf_readf_float(file, interleaved.data(), want);
        }
        // No more is requested than the library's own frame count, so a short read is an error,
        // not a normal end. The library may report no error for it, hence the fixed message.
        // Returning here also skips the flush, so the resampler's tail is not delivered.
        if (got != want) {
            const char* why = sf_strerror(file);
            return Unexpected(DecodeError::wav(sf_error(file) != SF_ERR_NO_ERROR ? why : "Failed to read enough bytes."));
        }
        left -= got;
        const std::span<const float> block(interleaved.data(), static_cast<std::size_t>(got) * channels);
        emit(resampler.push(downmix_to_mono(block, channels)));
    }
    // Brings out what the resampler still holds once the input has ended; without it the end of
    // the audio would be cut off.
    emit(resampler.flush());
    return {};
}

std::uint64_t WavDecoder::frames() const { return static_cast<std::uint64_t>(state_->info.frames); }
std::uint32_t WavDecoder::sample_rate() const { return static_cast<std::uint32_t>(state_->info.samplerate); }

quillet::Expected<std::vector<std::int16_t>, DecodeError> decode_wav_file(const std::filesystem::path& path) {
    auto decoder = WavDecoder::open(path);
    if (!decoder) return Unexpected(std::move(decoder).error());
    std::vector<std::int16_t> out;
    // Kept whole here, so a file that declares an absurd length asks for all of it at once and
    // fails at once, instead of growing until memory runs out.
    const std::uint64_t frames = decoder->frames();
    const std::uint32_t rate = decoder->sample_rate();
    try {
        // At 16 kHz the frame count is enough; otherwise it is scaled with a little slack: 48000
        // frames at 48 kHz reserve 16007 samples. Working in double keeps a huge frame count from
        // overflowing the multiplication.
        out.reserve(rate == OUTPUT_RATE ? frames
                                        : static_cast<std::size_t>(static_cast<double>(frames + 16) * OUTPUT_RATE / rate) + 2);
        auto done = decoder->decode([&out](std::span<const std::int16_t> block) { out.insert(out.end(), block.begin(), block.end()); });
        if (!done) return Unexpected(std::move(done).error());
    } catch (const std::bad_alloc&) {
        // Also reached when decode's own buffers or a growing insert run out of memory, since both
        // happen inside the try block.
        return Unexpected(DecodeError::wav(path.string() + ": not enough memory to convert " + std::to_string(frames) +
                                           " frames at " + std::to_string(rate) + " Hz to 16 kHz"));
    }
    return out;
}

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    if (channels <= 1) return {interleaved.begin(), interleaved.end()};
    std::vector<float> out;
    // Rounds up to count a short last group: 7 samples in 2 channels make 4 outputs, the last
    // averaged over one sample.
    out.reserve((interleaved.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < interleaved.size(); i += channels) {
        const std::size_t n = std::min<std::size_t>(channels, interleaved.size() - i);
        float sum = 0.0f;
        for (std::size_t c = 0; c < n; ++c) sum += interleaved[i + c];
        out.push_back(sum / static_cast<float>(n));
    }
    return out;
}

std::vector<std::int16_t> f32_to_i16(std::span<const float> samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it is
        // caught first.
        if (std::isnan(v)) {
            out[i] = 0;
            continue;
        }
        // Scaling by 32767 keeps both ends in range: 1.0 gives 32767 and -1.0 gives -32767, so
        // -32768 is never produced. 0.5 gives 16383.5, which rounds to 16384.
        out[i] = static_cast<std::int16_t>(std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

void StatsCounter::add(std::span<const std::int16_t> samples) {
    for (std::int16_t v : samples) {
        // Widened to int before abs, because the absolute value of -32768 does not fit in 16 bits.
        peak_ = std::max(peak_, std::abs(static_cast<int>(v)));
        // Samples are added one by one in order, so the way the audio is split into blocks does
        // not change the sum.
        sum_sq_ += static_cast<double>(v) * static_cast<double>(v);
    }
    samples_ += samples.size();
}

AudioStats StatsCounter::stats() const {
    AudioStats s;
    // Without samples the zeroed defaults are returned, which avoids dividing by zero below.
    if (samples_ == 0) return s;
    s.samples = samples_;
    s.duration_s = static_cast<double>(samples_) / 16000.0;
    // For the samples 3 and -4 the sum of squares is 25, so the RMS is the root of 12.5, about
    // 3.54, and the peak is 4.
    s.rms = std::sqrt(sum_sq_ / static_cast<double>(samples_));
    s.peak = static_cast<std::uint16_t>(peak_);
    return s;
}

AudioStats compute_stats(std::span<const std::int16_t> samples) {
    StatsCounter counter;
    counter.add(samples);
    return counter.stats();
}

}  // namespace voice_audio
