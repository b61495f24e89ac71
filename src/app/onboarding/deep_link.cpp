#include "app/onboarding/deep_link.h"

#include <cstring>

#include "platform/url_opener.h"

namespace onboarding {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved and reserved characters of a URL; everything else (space, quotes, angle brackets,
// backslash, non-ASCII, control characters) must be percent-encoded.
bool is_url_char(char c) {
    return is_alpha(c) || is_digit(c) || (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

}  // namespace

bool is_valid_url(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == url.size()) return false;
    if (!is_alpha(url[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (std::size_t i = colon + 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == '%') {
            if (i + 2 >= url.size() || !is_hex(url[i + 1]) || !is_hex(url[i + 2])) return false;
            i += 2;
        } else if (!is_url_char(c)) {
            return false;
        }
    }
    return true;
}

quillet::Result<bool> open_deep_link(const std::string& url) {
    if (!is_valid_url(url)) return quillet::fail("not a valid URL: " + url);
    // A desktop without an opener (or one that cannot be started) simply did not open it.
    auto opened = platform::open_url(url);
    return opened ? *opened : false;
}

}  // namespace onboarding
