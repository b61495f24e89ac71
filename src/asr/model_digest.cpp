/*
 * Hashes a file block by block with libsodium's incremental SHA-256, so memory use does not grow
 * with the model's size, and compares the resulting hex text with a catalogue digest.
 */
#include "asr/model_digest.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "base/ascii.h"

namespace voice_asr_whisper {
namespace {

constexpr std::size_t READ_SIZE = 65536;

std::string os_error(int err) { return std::generic_category().message(err); }

}  // namespace

quillet::Expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return quillet::Unexpected(os_error(errno));

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buf(READ_SIZE);
    while (true) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        if (n > 0) crypto_hash_sha256_update(&state, buf.data(), n);
        // A short count means end of file or a read error, and ferror tells them apart. A
        // 100,000-byte file reads 65,536, then 34,464 and stops; an exact multiple stops on 0.
        if (n < buf.size()) {
            if (std::ferror(f.get())) return quillet::Unexpected(os_error(errno ? errno : EIO));
            break;
        }
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);

    // Two characters per byte plus the terminating NUL: 2 * 32 + 1 = 65.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);  // lower case, as the catalogue writes them
    return std::string(hex);
}

bool same_digest(std::string_view a, std::string_view b) { return quillet::ascii::equal_ignore_case(a, b); }

}  // namespace voice_asr_whisper
