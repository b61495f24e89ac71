#include "audio/decode.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <system_error>

#include "audio/resample.h"
#include "audio/wav_header.h"

namespace voice_audio {
namespace {

using quillet::Unexpected;

std::string os_message(int err) { return std::error_code(err, std::generic_category()).message(); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class SoundFile {
public:
    explicit SoundFile(SNDFILE* f) : f_(f) {}
    ~SoundFile() {
        if (f_ != nullptr) sf_close(f_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return f_; }

private:
    SNDFILE* f_;
};

bool is_integer_subtype(int subtype) {
    return subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 ||
           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

// All samples of the file as normalised floats, interleaved. Integer samples come from the
// library left-justified in 32 bits, so dividing by 2^31 is exactly the sample divided by
// 2^(bits - 1) for every container depth (8-bit unsigned data arrives centred on 0).
quillet::Expected<std::vector<float>, DecodeError> read_samples(SNDFILE* file, const SF_INFO& info) {
    const auto total = static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    std::vector<float> out(total);
    sf_count_t got = 0;
    if (is_integer_subtype(subtype)) {
        std::vector<int> raw(total);
        got = sf_readf_int(file, raw.data(), info.frames);
        std::transform(raw.begin(), raw.end(), out.begin(),
                       [](int v) { return static_cast<float>(v) / 2147483648.0f; });
    } else {
        got = sf_readf_float(file, out.data(), info.frames);
    }
    if (got != info.frames) {
        const char* why = sf_strerror(file);
        return Unexpected(DecodeError::wav(sf_error(file) != SF_ERR_NO_ERROR ? why : "Failed to read enough bytes."));
    }
    return out;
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

quillet::Expected<std::vector<std::int16_t>, DecodeError> decode_wav_file(const std::filesystem::path& path) {
    const std::string shown = path.string();
    auto header_error = [&](const std::string& message) { return Unexpected(DecodeError::wav(shown + ": " + message)); };

    // O_NONBLOCK so that a FIFO given by mistake cannot hang the open; only regular files pass.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return header_error(os_message(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return header_error(os_message(errno));
    if (S_ISDIR(st.st_mode)) return header_error(os_message(EISDIR));
    if (!S_ISREG(st.st_mode)) return header_error("not a regular file");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    auto header = read_wav_header(fd.get(), static_cast<std::uint64_t>(st.st_size));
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
    if (h.block_align != 0 && h.data_length % h.block_align != 0) {
        return header_error("data chunk length is not a multiple of sample size");
    }

    SF_INFO info{};
    SoundFile file(sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE));
    if (file.get() == nullptr) return header_error(sf_strerror(nullptr));
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return header_error("no RIFF tag found");
    if (!is_integer_subtype(subtype) && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) {
        return header_error("the wave format of the file is not supported");
    }
    if (info.samplerate <= 0 || info.channels <= 0) return header_error("inconsistent fmt chunk");

    // A small file can still ask for a lot of memory: a 1 Hz "recording" grows 16000-fold.
    try {
        auto samples = read_samples(file.get(), info);
        if (!samples) return Unexpected(std::move(samples).error());
        const auto mono = downmix_to_mono(*samples, static_cast<std::uint16_t>(info.channels));
        const auto at_16k = resample_to_16k(mono, static_cast<std::uint32_t>(info.samplerate));
        return f32_to_i16(at_16k);
    } catch (const std::bad_alloc&) {
        return header_error("not enough memory to convert " + std::to_string(info.frames) + " frames at " +
                            std::to_string(info.samplerate) + " Hz to 16 kHz");
    }
}

std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    if (channels <= 1) return {interleaved.begin(), interleaved.end()};
    std::vector<float> out;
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
        if (std::isnan(v)) {
            out[i] = 0;
            continue;
        }
        out[i] = static_cast<std::int16_t>(std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

AudioStats compute_stats(std::span<const std::int16_t> samples) {
    AudioStats s;
    if (samples.empty()) return s;
    int peak = 0;
    double sum_sq = 0.0;
    for (std::int16_t v : samples) {
        const int a = std::abs(static_cast<int>(v));
        peak = std::max(peak, a);
        sum_sq += static_cast<double>(v) * static_cast<double>(v);
    }
    s.samples = samples.size();
    s.duration_s = static_cast<double>(samples.size()) / 16000.0;
    s.rms = std::sqrt(sum_sq / static_cast<double>(samples.size()));
    s.peak = static_cast<std::uint16_t>(peak);
    return s;
}

}  // namespace voice_audio
