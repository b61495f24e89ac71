// How often a piece of text occurs in another (non-overlapping), for checking program output.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

inline std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace testing_support
