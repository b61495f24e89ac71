#include "asr/model_digest.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace voice_asr_whisper {
namespace {

constexpr std::size_t READ_SIZE = 65536;

std::string os_error(int err) { return std::generic_category().message(err); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
        if (n < buf.size()) {
            if (std::ferror(f.get())) return quillet::Unexpected(os_error(errno ? errno : EIO));
            break;
        }
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);

    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        hex += HEX[b >> 4];
        hex += HEX[b & 0x0f];
    }
    return hex;
}

bool same_digest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace voice_asr_whisper
