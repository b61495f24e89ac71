// A release number, major.minor.patch, ordered field by field.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace update {

struct UpdateError;  // update_error.h; include it to call Version::parse

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    // Exactly three dot-separated runs of ASCII digits, white space around the whole allowed
    // ("01.2.3" is 1.2.3). Anything else is BadVersion with the trimmed text.
    static quillet::Expected<Version, UpdateError> parse(std::string_view text);

    // "{major}.{minor}.{patch}"
    std::string display() const;

    auto operator<=>(const Version&) const = default;
};

// This program's own version, the one the command line reports.
Version running_version();

}  // namespace update
