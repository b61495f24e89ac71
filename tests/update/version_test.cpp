/*
 * Fixes how a version text turns into three unsigned 64-bit fields, and how those compare and
 * print. Version::parse trims the text and then wants exactly three runs of ASCII digits with dots
 * between them. It gives back either a Version or a BadVersion error that quotes the trimmed text,
 * so the tests check each result for a value before reading either side.
 */
#include <gtest/gtest.h>

#include "app/update/update_error.h"

namespace {

using update::Version;

// 18446744073709551615 is 2^64 - 1, the largest value a field can hold, and it must be accepted.
// Leading zeros carry no meaning: "01" is read as 1.
TEST(UpdateVersion, ParsesTriples) {
    struct Case { const char* name; const char* text; Version want; };
    const Case cases[] = {
        {"plain", "1.2.3", {1, 2, 3}},
        {"leading zeros", "01.2.3", {1, 2, 3}},
        {"white space around", "  1.2.3\t\n", {1, 2, 3}},
        {"largest fields", "18446744073709551615.0.18446744073709551615", {18446744073709551615ull, 0, 18446744073709551615ull}},
        {"zeros", "0.0.0", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = Version::parse(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.want);
    }
}

// One above the largest field value is refused instead of wrapping round to 0. In the message a
// quote inside the text is escaped, while the bytes of a non-ASCII digit are shown unchanged.
TEST(UpdateVersion, RefusesAnythingElseWithTheTrimmedTextQuoted) {
    struct Case { const char* name; const char* text; const char* display; };
    const Case cases[] = {
        {"two parts", "1.2", R"(not a valid major.minor.patch version: "1.2")"},
        {"pre-release suffix", "1.2.3-beta", R"(not a valid major.minor.patch version: "1.2.3-beta")"},
        {"plus sign", "+1.2.3", R"(not a valid major.minor.patch version: "+1.2.3")"},
        {"empty middle", "1..3", R"(not a valid major.minor.patch version: "1..3")"},
        {"trailing dot", "1.2.3.", R"(not a valid major.minor.patch version: "1.2.3.")"},
        {"four parts", "1.2.3.4", R"(not a valid major.minor.patch version: "1.2.3.4")"},
        {"trimmed before quoting", " 1.2 ", R"(not a valid major.minor.patch version: "1.2")"},
        {"empty", "", R"(not a valid major.minor.patch version: "")"},
        {"inner blank", "1. 2.3", R"(not a valid major.minor.patch version: "1. 2.3")"},
        {"overflow", "18446744073709551616.0.0", R"(not a valid major.minor.patch version: "18446744073709551616.0.0")"},
        {"quote escaped", "1.\"2.3", R"(not a valid major.minor.patch version: "1.\"2.3")"},
        {"non-ASCII digit", "1.2.\xd9\xa3", "not a valid major.minor.patch version: \"1.2.\xd9\xa3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = Version::parse(c.text);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().kind, update::UpdateError::Kind::BadVersion);
        EXPECT_EQ(v.error().display(), c.display);
    }
}

TEST(UpdateVersion, OrdersFieldByFieldMajorFirst) {
    EXPECT_LT((Version{1, 2, 3}), (Version{1, 2, 4}));
    EXPECT_LT((Version{1, 9, 9}), (Version{2, 0, 0}));
    EXPECT_LT((Version{0, 10, 0}), (Version{1, 0, 0}));
    EXPECT_LT((Version{1, 2, 10}), (Version{1, 3, 0}));
    // Leading zeros are gone after parsing, so both sides hold 1, 2 and 3. Zeros that belong to
    // the number stay when printed, as in 1.20.3.
    EXPECT_EQ(*Version::parse("01.02.03"), (Version{1, 2, 3}));
    EXPECT_EQ((Version{1, 20, 3}).display(), "1.20.3");
    // This must be changed along with the program's version; the update-check command tests expect
    // the same 0.1.1.
    EXPECT_EQ(update::running_version().display(), "0.1.1");
}

}  // namespace
