// White space handling shared by the normalizer and the recogniser's text clean-up.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, CollapseWhitespaceJoinsRunsWithSingleSpaces) {
    struct Case {
        const char* name;
        std::string text, want;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xA0b"
    // would be read as one oversized escape. The zero-width case expects its input back unchanged,
    // while the last case shows that a bad byte is replaced and does not end the text.
    const Case cases[] = {
        {"nothing", "", ""},
        {"only white space", " \t\n", ""},
        {"ends trimmed, inner runs single", "  git \t status  ", "git status"},
        {"no-break and ideographic spaces count", "a\xC2\xA0" "b\xE3\x80\x80" "c", "a b c"},
        {"line and paragraph separators count", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},
        {"zero-width space is not white space", "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},
        {"non-ASCII words kept", "  caf\xC3\xA9   na\xC3\xAFve ", "caf\xC3\xA9 na\xC3\xAFve"},
        {"invalid byte becomes U+FFFD", "a \xFF b", "a \xEF\xBF\xBD b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quillet::utf8::collapse_whitespace(c.text), c.want);
    }
}

}  // namespace
