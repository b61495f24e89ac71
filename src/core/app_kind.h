// The kind of application the text is going to. It decides how much the normalizer is allowed to
// change: prose targets get full clean-up, shells and editors get the words back nearly untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace voice_core {

// The numeric values are stable: they are what diagnostics and other front ends record.
enum class AppKind : std::uint8_t {
    General = 0,
    Browser = 1,
    Messaging = 2,
    Email = 3,
    Terminal = 4,
    Code = 5,
    Ai = 6,
    Unknown = 7,
};

// The variant's own name ("General", "Terminal", ...), as diagnostic output prints it.
std::string_view app_kind_name(AppKind kind);

// Inverse of app_kind_name; nothing for a name that is not a variant.
std::optional<AppKind> app_kind_from_name(std::string_view name);

}  // namespace voice_core
