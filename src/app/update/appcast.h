// The appcast: a JSON object whose `items` array lists releases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/update_error.h"

namespace update {

struct AppcastItem {
    std::string version;    // "major.minor.patch", kept as written
    std::string url;        // payload address
    std::string signature;  // Ed25519 signature of the payload, 128 hex digits
    std::uint64_t length = 0;  // exact payload size in bytes
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;

    bool operator==(const AppcastItem&) const = default;
};

// Reads the document's shape only (types, required keys, no repeated key within an item, at
// least one item); the values themselves are checked by the caller. Unknown keys are ignored.
UpdateResult<std::vector<AppcastItem>> parse_appcast(std::string_view json_text);

}  // namespace update
