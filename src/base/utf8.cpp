/*
 * Turns text into code points and back through utf8proc, and builds lower-casing, trimming and
 * word splitting on that pair. Text rebuilt from code points can be longer than its input, since a
 * bad byte becomes the three bytes of U+FFFD, whereas trim returns a piece of the original bytes.
 */
#include "base/utf8.h"

#include <utf8proc.h>

namespace quillet::utf8 {

bool is_valid(std::string_view s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found.
            n = 1;
        } else {
            out.push_back(static_cast<char32_t>(cp));
        }
        p += n;
        left -= n;
    }
    return out;
}

std::string encode(char32_t cp) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    // A value beyond 10FFFF yields no bytes, and U+FFFD is written in its place.
    if (n <= 0) return "\xEF\xBF\xBD";
    return std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
}

std::string encode(const std::vector<char32_t>& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) out += encode(c);
    return out;
}

std::size_t length(std::string_view s) { return decode(s).size(); }

char32_t to_lower(char32_t cp) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))); }

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : decode(s)) out += encode(to_lower(c));
    return out;
}

// Combining marks are left out, so a letter with a separate accent is one alphanumeric code point
// and one that is not.
bool is_alphanumeric(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

bool is_whitespace(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // U+200B, the zero width space, lies just past this range and does not count.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim(std::string_view s) {
    // Encoding the white space again gives its original width in bytes, and U+FFFD stops both
    // loops. For U+3000, "a" and a space, lead is 3 and trail 1, leaving 5 - 3 - 1 = 1 byte. The
    // result points into `s`.
    auto cps = decode(s);
    std::size_t lead = 0, trail = 0;
    std::size_t i = 0;
    while (i < cps.size() && is_whitespace(cps[i])) lead += encode(cps[i++]).size();
    // The second loop stops at i, so text of white space alone is not counted twice and leaves an
    // empty view.
    std::size_t j = cps.size();
    while (j > i && is_whitespace(cps[j - 1])) trail += encode(cps[--j]).size();
    return s.substr(lead, s.size() - lead - trail);
}

std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> words;
    std::string current;
    for (char32_t cp : decode(s)) {
        if (is_whitespace(cp)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            current.clear();
        } else {
            current += encode(cp);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::string collapse_whitespace(std::string_view s) {
    std::string out;
    for (const auto& word : split_whitespace(s)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace quillet::utf8
