/*
 * Assembles a 44-byte header and the samples in one string, then hands it to write_file, which
 * creates missing parent folders. Numbers are copied in the host's byte order, so the result is a
 * valid WAV on little-endian machines.
 */
#include "support/wav_file.h"

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

void write_pcm16_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    std::string bytes;
    auto u32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    bytes += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 16000 samples give 36 + 32000 = 32036.
    u32(36 + data_bytes);
    bytes += "WAVEfmt ";
    u32(16);     // fmt chunk size
    u16(1);      // PCM
    u16(1);      // channels
    u32(16000);  // sample rate
    u32(32000);  // byte rate
    u16(2);      // block align
    u16(16);     // bits per sample
    bytes += "data";
    u32(data_bytes);
    bytes.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
    write_file(path, bytes);
}

}  // namespace testing_support
