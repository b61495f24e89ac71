// Opening a settings pane, a web page or a folder in the desktop's own application.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace onboarding {

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or "."), a colon and a
// non-empty rest made only of characters a URL may hold, every "%" followed by two hex digits.
bool is_valid_url(std::string_view url);

// "not a valid URL: {url}" for text that is no URL (nothing is opened); otherwise whether the
// desktop's opener accepted it (false as well when there is no opener to start).
quillet::Result<bool> open_deep_link(const std::string& url);

}  // namespace onboarding
