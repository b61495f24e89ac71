// Removes what must not leave the machine in a crash report or diagnostics bundle: long quoted
// texts (likely dictated words or file paths), e-mail addresses and long digit runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace diagnostics {

std::string scrub_sensitive(std::string_view text);

// The same scrub into a caller's fixed buffer, allocating nothing, for use inside a signal
// handler. Output beyond `cap` bytes is cut off. Returns the number of bytes written.
std::size_t scrub_sensitive_into(std::string_view text, char* out, std::size_t cap, char* scratch,
                                 std::size_t scratch_cap);

}  // namespace diagnostics
