/*
 * Checks upper and lower case mappings that may give more than one character, which is why the
 * results are strings.
 */
#include "core/full_case.h"

#include <gtest/gtest.h>

namespace {

TEST(FullCase, MapsOneCharacterToOneOrMore) {
    struct Case {
        const char* name;
        char32_t cp;
        std::u32string upper;
        std::u32string lower;
    };
    // 0x110000 lies one past the last Unicode code point and comes back unchanged, so a caller
    // gets no error for it. A character without case, such as 7, also maps to itself.
    const Case cases[] = {
        {"ascii", U'a', U"A", U"a"},
        {"ascii capital", U'Q', U"Q", U"q"},
        {"sharp s upper-cases to two letters", U'ß', U"SS", U"ß"},
        {"ligature fi", U'\uFB01', U"FI", U"\uFB01"},
        {"dotted capital I lower-cases to two characters", U'\u0130', U"\u0130", U"i\u0307"},
        {"greek", U'λ', U"Λ", U"λ"},
        {"digit", U'7', U"7", U"7"},
        {"not a character", static_cast<char32_t>(0x110000), std::u32string(1, 0x110000), std::u32string(1, 0x110000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_core::full_upper(c.cp), c.upper);
        EXPECT_EQ(voice_core::full_lower(c.cp), c.lower);
    }
}

}  // namespace
