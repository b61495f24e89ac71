// Arbitrary bytes as a WAV file: decoding must return samples or a DecodeError, never crash or
// hang. The decoder reads from a path, so each input goes through a private temporary file,
// removed again before the next input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = "/tmp/quillet_wav_fuzz_XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    auto result = voice_audio::decode_wav_file(path);
    ::unlink(path.c_str());
    if (result) {
        for (std::int16_t s : *result) {
            if (s == -32768) std::abort();  // f32_to_i16 never produces it
        }
    } else if (result.error().display().empty()) {
        std::abort();
    }
    return 0;
}
