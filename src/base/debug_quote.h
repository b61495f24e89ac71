// The quoted debug form of a text, as messages and reports show names and lines the user typed:
// inside double quotes, with backslash escapes for quotes, backslashes and control characters
// (\n, \r, \t, \0, others as \u{hex}), so that invisible characters stay visible. Bytes that are
// not UTF-8 show as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

std::string debug_quoted(std::string_view text);

// The stricter form for reports where two texts that look alike must be told apart (the command
// dry run shows element labels this way): also format characters, combining marks and unusual
// spaces as \u{200b}, and each byte that is not UTF-8 as \xff instead of one U+FFFD for all.
// Messages keep the plain form, which leaves readable text readable.
std::string debug_quoted_distinct(std::string_view text);

}  // namespace quillet
