/*
 * Lowers A to Z by arithmetic, whatever the locale, and builds the comparisons on that.
 */
#include "base/ascii.h"

namespace quillet::ascii {

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = to_lower(c);
    return out;
}

bool equal_ignore_case(std::string_view a, std::string_view b) {
    // Different lengths end here, so the loop indexes both views within bounds.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    // An empty prefix matches any text.
    return text.size() >= prefix.size() && equal_ignore_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace quillet::ascii
