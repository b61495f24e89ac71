// Whether an on-screen label looks like it does something hard to take back.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voice_act {

// The 22 destructive words, in the order they are tried.
std::span<const std::string_view> destructive_words();
// The 14 destructive phrases.
std::span<const std::string_view> destructive_phrases();

// The label folded and split into words: runs of letters and digits, where consecutive one-letter
// runs are glued into one word, so "D e l e t e" and "D-E-L-E-T-E" read as "delete".
std::vector<std::u32string> label_words(std::string_view label);

// Any word within similarity 0.5 of a destructive word, or any run of words within 0.5 of a
// destructive phrase. Generous on purpose: a Play button asks once too often rather than a
// disguised Pay button once too rarely.
bool is_destructive_label(std::string_view label);

}  // namespace voice_act
