#include "app/update/version.h"

#include <charconv>

#include "app/common/app_version.h"
#include "app/update/update_error.h"
#include "base/abort.h"
#include "base/utf8.h"

namespace update {
namespace {

// One field: ASCII digits only (no sign, no blanks), fitting in 64 bits.
bool parse_field(std::string_view part, std::uint64_t& out) {
    if (part.empty()) return false;
    for (char c : part)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && end == part.data() + part.size();
}

}  // namespace

quillet::Expected<Version, UpdateError> Version::parse(std::string_view text) {
    const std::string_view trimmed = quillet::utf8::trim(text);
    std::uint64_t fields[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = trimmed.find('.', start);
        const bool last = i == 2;
        // Three parts exactly: the last one must run to the end, the others must end at a dot.
        if (last != (dot == std::string_view::npos))
            return quillet::Unexpected(UpdateError::bad_version(std::string(trimmed)));
        const std::string_view part = trimmed.substr(start, last ? std::string_view::npos : dot - start);
        if (!parse_field(part, fields[i])) return quillet::Unexpected(UpdateError::bad_version(std::string(trimmed)));
        start = dot + 1;
    }
    return Version{fields[0], fields[1], fields[2]};
}

std::string Version::display() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Version running_version() {
    auto v = Version::parse(common::APP_VERSION);
    if (!v) QUILLET_ABORT("the compiled-in version is not major.minor.patch");
    return *v;
}

}  // namespace update
