// ASCII-only case folding: A-Z and a-z meet, every other byte (UTF-8 included) stays itself.
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Ascii, LowersOnlyAsciiLetters) {
    EXPECT_EQ(quillet::ascii::to_lower('Q'), 'q');
    EXPECT_EQ(quillet::ascii::to_lower('@'), '@');  // just below 'A'
    EXPECT_EQ(quillet::ascii::to_lower('['), '[');  // just above 'Z'
    EXPECT_EQ(quillet::ascii::to_lower("Hello, WORLD 42"), "hello, world 42");
    // "ÄÖ" in UTF-8 keeps its bytes: Unicode folding is not this helper's job.
    EXPECT_EQ(quillet::ascii::to_lower("\xC3\x84\xC3\x96X"), "\xC3\x84\xC3\x96x");
    EXPECT_EQ(quillet::ascii::to_lower("A\0B"s), "a\0b"s);
}

TEST(Ascii, EqualAndPrefixIgnoringCase) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal, prefix;  // a == b, and a starts with b
    };
    const Case cases[] = {
        {"same letters, other case", "Push-To-Talk", "push-to-talk", true, true},
        {"hex digests", "ABCDEF0123", "abcdef0123", true, true},
        {"empty", "", "", true, true},
        {"empty prefix", "abc", "", false, true},
        {"longer prefix than text", "ab", "abc", false, false},
        {"proper prefix", "Org.Gnome.Terminal", "org.gnome.", false, true},
        {"different letter", "abc", "abd", false, false},
        {"punctuation is not a case of a letter", "[", "{", false, false},
        {"non-ASCII bytes compare exactly", "\xC3\xA4", "\xC3\x84", false, false},
        {"embedded NUL counts", "a\0b"s, "A\0B"s, true, true},
        {"NUL against nothing", "a\0"s, "a", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quillet::ascii::equal_ignore_case(c.a, c.b), c.equal);
        EXPECT_EQ(quillet::ascii::equal_ignore_case(c.b, c.a), c.equal);
        EXPECT_EQ(quillet::ascii::starts_with_ignore_case(c.a, c.b), c.prefix);
    }
}

}  // namespace
