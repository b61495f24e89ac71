/*
 * Decides whether a macOS version is too old and words the refusal; an empty optional means
 * startup may go on. check_macos_version works on a text alone, while check_startup lets other
 * systems through and stops the build on an Apple target.
 */
#include "app/compat/startup_gate.h"

#include <cstdint>
#include <vector>

#include "base/numbers.h"

namespace compat {
namespace {

// These two numbers feed only the message. The test below compares the major number with a literal
// 10, so the two must be changed together.
constexpr uint32_t MIN_MAJOR = 11;
constexpr uint32_t MIN_MINOR = 0;

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::optional<std::string> check_macos_version(std::optional<std::string_view> product_version) {
    if (!product_version) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = trim(*product_version);
    // Each piece is stored before the end is tested, so a text without a dot gives one piece and
    // an empty text gives one empty piece.
    while (true) {
        auto dot = rest.find('.');
        pieces.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    uint32_t parts[3] = {0, 0, 0};
    // Missing pieces stay 0 and those after the third are ignored. "10.15.7" gives 10, 15, 7 and
    // is refused as 10.15; "11" gives 11, 0, 0 and passes.
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        auto v = quillet::parse_u32_decimal(pieces[i]);
        if (!v) return std::nullopt;
        parts[i] = *v;
    }
    if (parts[0] > 10) return std::nullopt;
    return "Quillet Voice requires macOS " + std::to_string(MIN_MAJOR) + "." + std::to_string(MIN_MINOR) +
           " or later -- this Mac is running macOS " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) +
           ". Please update macOS and reinstall.";
}

std::optional<std::string> check_startup() {
#ifdef __APPLE__
#error "the macOS backend reads kern.osproductversion here"
#else
    return std::nullopt;
#endif
}

}  // namespace compat
