/*
 * Produces WAV input for decoder tests in two ways: libsndfile encodes samples into a file, or a
 * header is assembled byte by byte with whatever field values the caller gives, consistent or not.
 */
#include "audio/wav_writer.h"

#include <sndfile.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace audio_test {
namespace {

SNDFILE* open_for_write(const std::filesystem::path& path, int format, int sample_rate, int channels) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the error text is asked for with a null one.
    if (f == nullptr) throw std::runtime_error(std::string("sf_open for write: ") + sf_strerror(nullptr));
    return f;
}

// Least significant byte first: 16000 (0x3E80) in 4 bytes becomes 80 3E 00 00. bytes must not
// exceed 4, the width of v.
void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void write_sndfile(const std::filesystem::path& path, int format, int sample_rate, int channels,
                   const std::vector<float>& interleaved) {
    SNDFILE* f = open_for_write(path, format, sample_rate, channels);
    // The count is in single samples over all channels, not frames, so it must be a multiple of
    // channels.
    sf_write_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(f);
}

void write_sndfile_int(const std::filesystem::path& path, int format, int sample_rate, int channels,
                       const std::vector<int>& interleaved) {
    SNDFILE* f = open_for_write(path, format, sample_rate, channels);
    sf_write_int(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(f);
}

void write_sndfile_short(const std::filesystem::path& path, int sample_rate, int channels,
                         const std::vector<std::int16_t>& interleaved) {
    SNDFILE* f = open_for_write(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sample_rate, channels);
    sf_write_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(f);
}

std::string raw_wav_bytes(const RawWav& w) {
    // A declared length changes both size fields but not the bytes appended, so a header can
    // promise more or less than follows.
    const std::uint32_t data_len = w.declared_data_length != 0 ? w.declared_data_length
                                                               : static_cast<std::uint32_t>(w.data.size());
    std::string out = "RIFF";
    // 36 is the 44-byte header less the 8 bytes of "RIFF" and this size. The sum wraps at 32 bits.
    le(out, 36 + data_len, 4);
    out += "WAVEfmt ";
    le(out, 16, 4);
    le(out, w.format_tag, 2);
    le(out, w.channels, 2);
    le(out, w.sample_rate, 4);
    le(out, w.sample_rate * w.block_align, 4);
    le(out, w.block_align, 2);
    le(out, w.bits_per_sample, 2);
    out += "data";
    le(out, data_len, 4);
    out += w.data;
    return out;
}

}  // namespace audio_test
