// The quoted debug form of a text, as messages and reports show names and lines the user typed:
// inside double quotes, with backslash escapes for quotes, backslashes and control characters
// (\n, \r, \t, \0, others as \u{hex}), so that invisible characters stay visible. Bytes that are
// not UTF-8 show as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

std::string debug_quoted(std::string_view text);

}  // namespace quillet
