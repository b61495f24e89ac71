// A compact phonetic key in the spirit of Double Metaphone, with a rule table of our own. It is
// not the published algorithm: both sides of every comparison go through this function, so the
// keys only have to agree with themselves. Non-ASCII letters are dropped, not transliterated.
#pragma once

#include <string>
#include <string_view>

namespace voice_core {

struct MetaphoneCode {
    // 0 to 6 characters from A B F H J K L M N P R S T W X and 0 (the "th" sound).
    std::string primary;
    // Same form; differs from `primary` only where a rule gives two codes (CH, SCH, TH).
    std::string alternate;

    bool operator==(const MetaphoneCode&) const = default;
};

MetaphoneCode double_metaphone(std::string_view text);

}  // namespace voice_core
