// The commented starter dictionary written on first use, so that a new user finds an example of
// both kinds of entry in the file they are told to edit.
#pragma once

#include <string_view>

namespace dictionary {

extern const std::string_view STARTER_TEXT;

}  // namespace dictionary
