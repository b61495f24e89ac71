// What typing accepts before its first key, and the keysym each character is typed as.
#include <gtest/gtest.h>

#include "platform/linux/unicode_keysym.h"
#include "platform/text_typer.h"

namespace {

TEST(TypableCodePoints, AcceptsTextAndRefusesWhatHasNoKey) {
    struct Case {
        const char* name;
        std::string text;
        std::u32string want;  // empty with `error` set
        std::string error;
    };
    // The narrow strings are UTF-8, and the limit counts code points: the last case is 10000 x
    // plus one two-byte character, so 10002 bytes but 10001 characters. Its message spells out
    // 10000, so a change of MAX_TYPED_CODE_POINTS has to change that text too.
    const Case cases[] = {
        {"plain and accented", "caf\u00e9 \u20ac", U"caf\u00e9 \u20ac", ""},
        {"emoji and CJK", "\U0001F600\u4e2d", U"\U0001F600\u4e2d", ""},
        {"tab and line feed kept", "a\tb\nc", U"a\tb\nc", ""},
        {"CR LF is one line break", "a\r\nb", U"a\nb", ""},
        {"lone CR is a line break", "a\rb", U"a\nb", ""},
        {"bell refused", "a\ab", U"", "the text holds the control character U+0007, which has no key to type"},
        {"C1 control refused", "a\u0085", U"", "the text holds the control character U+0085, which has no key to type"},
        {"invalid UTF-8 refused", "a\xff", U"", "the text to type is not valid UTF-8"},
        {"at the limit", std::string(platform::MAX_TYPED_CODE_POINTS, 'x'),
         std::u32string(platform::MAX_TYPED_CODE_POINTS, U'x'), ""},
        {"over the limit", std::string(platform::MAX_TYPED_CODE_POINTS, 'x') + "\u00e9", U"",
         "the text is 10001 characters long; at most 10000 are typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = platform::typable_code_points(c.text);
        // An empty error marks a case that must succeed; for a refused case want is not compared.
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().chain();
            EXPECT_EQ(std::u32string(got->begin(), got->end()), c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().chain(), c.error);
        }
    }
}

TEST(UnicodeKeysym, LatinOneDirectEverythingElseOffsetBreaksAreKeys) {
    struct Case {
        char32_t cp;
        std::uint32_t keysym;
    };
    // Up to 0xff the keysym equals the code point; from 0x100 on it is 0x1000000 plus the code
    // point, so U+20AC gives 0x10020ac. Line breaks and tab are the exceptions: LF and CR both
    // give Return, 0xff0d, and tab gives 0xff09.
    const Case cases[] = {
        {U'a', 0x61},          {U' ', 0x20},          {U'~', 0x7e},         {0xa0, 0xa0},
        {0xe9, 0xe9},          {0xff, 0xff},          {0x100, 0x1000100},   {0x20ac, 0x10020ac},
        {0x4e2d, 0x1004e2d},   {0x1f600, 0x101f600},  {U'\n', 0xff0d},      {U'\r', 0xff0d},
        {U'\t', 0xff09},
    };
    for (const auto& c : cases) {
        // A wrong row does not stop the loop; its code point is printed in hex.
        EXPECT_EQ(platform::keysym_for(c.cp), c.keysym) << std::hex << static_cast<unsigned>(c.cp);
    }
}

}  // namespace
