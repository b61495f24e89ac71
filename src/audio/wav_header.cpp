/*
 * Walks the chunks of a RIFF/WAVE file with positioned reads until it meets the data chunk, then
 * returns the format fields and the byte range of the samples, which are not read here. The fmt
 * chunk has to come before data; chunks of other kinds are skipped by their declared size. Failed
 * reads and a bad layout both come back as an error string.
 */
#include "audio/wav_header.h"

#include <array>
#include <cstring>

namespace voice_audio {
namespace {

constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Built from single bytes, so neither the host's byte order nor the alignment of p matters: 0x80
// 0x3E gives 0x3E80, 16000.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

quillet::Expected<WavHeader, std::string> read_wav_header(const platform::ReadOnlyFile& file) {
    const std::uint64_t file_size = file.size();
    using quillet::Unexpected;
    std::array<unsigned char, 12> riff{};
    auto ok = file.read_at(0, riff.data(), riff.size());
    if (!ok) return Unexpected(ok.error());
    // The RIFF size in bytes 4 to 7 is not checked; the data chunk is measured against the real
    // file size instead.
    if (!*ok || std::memcmp(riff.data(), "RIFF", 4) != 0) return Unexpected(std::string("no RIFF tag found"));
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return Unexpected(std::string("no WAVE tag found"));

    WavHeader h;
    bool have_fmt = false;
    std::uint64_t offset = 12;
    // Every step advances by at least 8 bytes, so a malformed file cannot make this loop forever.
    while (true) {
        std::array<unsigned char, 8> chunk{};
        auto more = file.read_at(offset, chunk.data(), chunk.size());
        if (!more) return Unexpected(more.error());
        if (!*more) return Unexpected(std::string(have_fmt ? "missing data chunk" : "missing fmt chunk"));
        const std::uint64_t size = le32(chunk.data() + 4);
        const std::uint64_t body = offset + 8;

        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            if (size < 16) return Unexpected(std::string("invalid fmt chunk size"));
            std::array<unsigned char, 40> fmt{};
            // A size from 16 to 39 reads just the 16 common bytes; the extensible form needs all
            // 40, since its sub-format begins at byte 24.
            const std::size_t want = size >= 40 ? 40 : 16;
            auto got = file.read_at(body, fmt.data(), want);
            if (!got) return Unexpected(got.error());
            if (!*got) return Unexpected(std::string("Failed to read enough bytes."));
            h.format_tag = le16(fmt.data());
            h.channels = le16(fmt.data() + 2);
            h.sample_rate = le32(fmt.data() + 4);
            h.block_align = le16(fmt.data() + 12);
            h.bits_per_sample = le16(fmt.data() + 14);
            if (h.format_tag == WAVE_FORMAT_EXTENSIBLE) {
                if (size < 40) return Unexpected(std::string("unexpected WAVEFORMATEXTENSIBLE size"));
                // The sub-format GUID starts with the plain format tag it stands for.
                h.format_tag = le16(fmt.data() + 24);
            }
            have_fmt = true;
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!have_fmt) return Unexpected(std::string("missing fmt chunk"));
            h.data_offset = body;
            h.data_length = size;
            // Comparing with what is left after body avoids a sum: with a 100-byte file and body
            // at 44, a size of 60 exceeds 56 and is refused.
            if (body > file_size || size > file_size - body) {
                return Unexpected("truncated data chunk: it declares " + std::to_string(size) + " bytes but the file holds " +
                                  std::to_string(body > file_size ? 0 : file_size - body));
            }
            return h;
        }
        // A 5-byte chunk with its body at 44 puts the next header at 50. The 64-bit offset keeps a
        // 32-bit size near its maximum from wrapping.
        offset = body + size + (size & 1);  // chunks are padded to an even length
    }
}

}  // namespace voice_audio
