// Writing JSON text by hand for the bench files, whose layout is fixed byte for byte: strings
// escaped as JSON requires with non-ASCII kept as UTF-8, and numbers in their shortest form.
#pragma once

#include "base/debug_quote.h"

#include <optional>
#include <string>
#include <string_view>

namespace bench {

// Appends `s` as a JSON string literal. Returns false (appending nothing) when `s` is not valid
// UTF-8, which JSON text cannot carry.
bool append_json_string(std::string& out, std::string_view s);

// The shortest decimal that reads back to the same double, keeping ".0" on whole numbers
// ("2.0", "0.1", "1e+20"). nullopt for infinities and NaN, which JSON cannot express.
std::optional<std::string> format_json_double(double value);

using quillet::debug_quoted;

}  // namespace bench
