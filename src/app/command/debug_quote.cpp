/*
 * Builds the quoted forms used in the report; the list and optional forms both quote their strings
 * through debug_quote.
 */
#include "app/command/debug_quote.h"

#include "base/debug_quote.h"

namespace command {

std::string debug_quote(std::string_view s) { return quillet::debug_quoted_distinct(s); }

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quote(items[i]);
    }
    out += ']';
    return out;
}

// An absent value prints as None without quotes, so it stays distinct from a present string
// "None", which prints as Some("None").
std::string debug_option(const std::optional<std::string>& value) {
    return value ? "Some(" + debug_quote(*value) + ")" : "None";
}

}  // namespace command
