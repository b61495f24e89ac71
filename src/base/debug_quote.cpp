/*
 * Builds two quoted forms of a text, both walking it code point by code point and sharing one set
 * of short escapes. The plain form decodes first, so a bad byte has already become U+FFFD when it
 * is looked at. The distinct form runs utf8proc over the raw bytes, because it must still see the
 * bad byte to print its value.
 */
#include "base/debug_quote.h"

#include <cstdio>

#include <utf8proc.h>

#include "base/utf8.h"

namespace quillet {
namespace {

// The escapes both forms share; false when `cp` needs none of them.
bool append_common_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"': out += "\\\""; return true;
        case U'\\': out += "\\\\"; return true;
        case U'\n': out += "\\n"; return true;
        case U'\r': out += "\\r"; return true;
        case U'\t': out += "\\t"; return true;
        case U'\0': out += "\\0"; return true;
        default: return false;
    }
}

void append_code_point_escape(std::string& out, char32_t cp) {
    // The longest code point, 10ffff, takes 10 characters and the closing null, so 16 bytes are
    // enough.
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out += buf;
}

// Characters that show as nothing, or as something else, on screen: controls, format characters,
// unassigned and private-use code points, unusual spaces and combining marks.
bool invisible(utf8proc_int32_t cp) {
    // The plain space shares category ZS with the unusual spaces, so it has to leave before the
    // switch.
    if (cp == ' ') return false;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t cp : utf8::decode(text)) {
        if (append_common_escape(out, cp)) continue;
        if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
            append_code_point_escape(out, cp);
        } else {
            out += utf8::encode(cp);
        }
    }
    out += '"';
    return out;
}

std::string debug_quoted_distinct(std::string_view text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(*p));
            out += buf;
            // Stepping a single byte lets the scan pick up again at the next one: a cut-off E2 82
            // prints as \xe2\x82.
            n = 1;
        } else if (append_common_escape(out, static_cast<char32_t>(cp))) {
        } else if (invisible(cp)) {
            append_code_point_escape(out, static_cast<char32_t>(cp));
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        }
        p += n;
        left -= n;
    }
    out += '"';
    return out;
}

}  // namespace quillet
