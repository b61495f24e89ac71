// Text from other applications (window names, accessible names) may be any bytes.
#pragma once

#include <string>

#include "base/utf8.h"

namespace platform {

// Valid UTF-8 for the rest of the program: a NUL ends the text, invalid bytes become U+FFFD.
inline std::string valid_utf8(const std::string& bytes) {
    return quillet::utf8::encode(quillet::utf8::decode(bytes.substr(0, bytes.find('\0'))));
}

}  // namespace platform
