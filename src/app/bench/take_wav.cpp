#include "app/bench/take_wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

std::string header(std::uint32_t data_bytes) {
    std::string h = "RIFF";
    put_u32(h, 36 + data_bytes);
    h += "WAVEfmt ";
    put_u32(h, 16);
    put_u16(h, 1);  // PCM
    put_u16(h, 1);  // mono
    put_u32(h, 16000);
    put_u32(h, 16000 * 2);
    put_u16(h, 2);
    put_u16(h, 16);
    h += "data";
    put_u32(h, data_bytes);
    return h;
}

quillet::Unexpected<quillet::Error> failure(const char* what, int err) {
    return quillet::fail(quillet::Error(what).caused_by(std::strerror(err)));
}

}  // namespace

quillet::Result<void> write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return failure("creating WAV writer", errno);
    // The sizes are written up front as zero and filled in at the end, as a streaming writer
    // would, so an interrupted write leaves a file that says it holds no samples.
    if (std::fwrite(header(0).data(), 1, 44, f) != 44) {
        const int err = errno;
        std::fclose(f);
        return failure("creating WAV writer", err);
    }
    std::string data;
    data.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) put_u16(data, static_cast<std::uint16_t>(s));
    if (std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        const int err = errno;
        std::fclose(f);
        return failure("writing PCM sample", err);
    }
    // A RIFF chunk size is 32-bit; a take of over 18 hours would not fit, which a spoken prompt
    // never reaches.
    const auto data_bytes = static_cast<std::uint32_t>(data.size());
    const std::string final_header = header(data_bytes);
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(final_header.data(), 1, 44, f) != 44 || std::fflush(f) != 0) {
        const int err = errno;
        std::fclose(f);
        return failure("finalizing WAV file", err);
    }
    if (std::fclose(f) != 0) return failure("finalizing WAV file", errno);
    return {};
}

}  // namespace bench
