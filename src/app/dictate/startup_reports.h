// The notes both dictation front ends print while starting: the platform's missing features and
// the user dictionary's state.
#pragma once

#include <iosfwd>

#include "app/compat/platform_caps.h"
#include "app/dictionary/dictionary.h"

namespace dictate {

// "note: {gap}" per gap, then one empty line if there was any.
void print_platform_gaps(const compat::PlatformCaps& caps, std::ostream& out);

// The user dictionary, seeded with the starter file if there is none. Never fails: an unreadable
// dictionary is reported on `err` and replaced by an empty one. Warnings go to `err`, the summary
// line to `out`.
dictionary::Dictionary load_dictionary_reporting(std::ostream& out, std::ostream& err);
dictionary::Dictionary load_dictionary_reporting();

}  // namespace dictate
