/*
 * Produces string literals and numbers as JSON text for callers that lay out the document
 * themselves, and reports a value JSON cannot hold through the return value.
 */
#include "app/bench/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace bench {

bool append_json_string(std::string& out, std::string_view s) {
    if (!quillet::utf8::is_valid(s)) return false;
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return true;
}

std::optional<std::string> format_json_double(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[64];
    const double magnitude = std::fabs(value);
    // Plain notation for the everyday range (durations in seconds), exponent notation outside
    // it, so that neither form grows long; both are the shortest round-trip digits.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
    // Fixed form is limited to magnitudes below 1e16 and shortest digits number at most 17, so
    // both forms fit the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                   plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buf, res.ptr);
    // Shortest fixed output has no point on whole numbers: 2.0 arrives as "2" and leaves as "2.0".
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace bench
