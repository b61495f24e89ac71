// The quoted, debug form of values in the dry-run report: strings in double quotes with anything
// invisible escaped, lists as ["a", "b"], optional values as None or Some("...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command {

// "Slack"; quotes, backslashes and control characters escaped as \" \\ \n \t \r \0, other
// invisible characters (format characters, combining marks, unusual spaces) as \u{200b}, so two
// labels that look alike on screen stay told apart in the report. Invalid UTF-8 bytes as \xff.
std::string debug_quote(std::string_view s);
std::string debug_list(const std::vector<std::string>& items);
std::string debug_option(const std::optional<std::string>& value);

}  // namespace command
