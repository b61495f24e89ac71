/*
 * Checks the edit distance between texts and the label score built on it. The distance is compared
 * with known values and, on random texts, with a plain table-based version; the score is tried in
 * both argument orders over many disguises of the same word. The folding steps behind the score
 * are then probed one by one, mostly at the borders of their character ranges.
 */
#include "act/label_similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace voice_act {
namespace {

// The textbook table, to check the bit-parallel distance against.
std::size_t reference_distance(const std::u32string& a, const std::u32string& b) {
    // Two rows are enough, because a cell depends on its left, upper and diagonal neighbours.
    // prev[j] is the distance from the first i - 1 characters of a to the first j of b.
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    // Reaching j characters from an empty text takes j insertions; cur[0] = i is the same for
    // deletions.
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // The finished row becomes prev, so the result is read from there, which also holds when a
        // is empty and the loop does not run.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

TEST(ActLevenshtein, KnownDistances) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t want;
    };
    // Distances count code points, not bytes: "ü" against "u" is 1 although it takes two bytes in
    // UTF-8. Swapping neighbours has no discount, so "ab" to "ba" costs 2.
    const Case cases[] = {
        {"", "", 0},        {"abc", "", 3},          {"", "abc", 3},         {"kitten", "sitting", 3},
        {"play", "pay", 1}, {"ab", "ba", 2},          {"send", "sand", 1},    {"flaw", "lawn", 2},
        {"ü", "u", 1},      {"日本語", "日本", 1}, {"abc", "abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(levenshtein(std::string_view(c.a), std::string_view(c.b)), c.want);
    }
}

TEST(ActLevenshtein, AgreesWithTheTableOnRandomTexts) {
    // The fixed seed repeats the same texts on each run, so a failing round can be reproduced.
    std::mt19937 rng(42);
    for (int round = 0; round < 150; ++round) {
        // Lengths on both sides of the short-text path and across several 64-row blocks; small
        // alphabets so that matches happen.
        const std::size_t la = rng() % 300, lb = rng() % 300;
        // Gives 2 to 6 different letters, from "a" to at most "f".
        const char32_t alphabet = 2 + rng() % 5;
        std::u32string a, b;
        for (std::size_t i = 0; i < la; ++i) a.push_back(U'a' + rng() % alphabet);
        for (std::size_t i = 0; i < lb; ++i) b.push_back(U'a' + rng() % alphabet);
        SCOPED_TRACE(round);
        ASSERT_EQ(levenshtein(a, b), reference_distance(a, b));
    }
}

TEST(ActLabelSimilarity, Scores) {
    struct Case {
        const char* name;
        std::string a, b;
        double want;
    };
    // The score is one minus the distance over the longer folded length: "play" and "pay" give 1 -
    // 1/4 = 0.75, "save" and "delete" 1 - 5/6. Two texts that fold to nothing score 1, where the
    // division would be 0/0. Order matters in the folding: a full-width zero first becomes "0" and
    // then "o", so look-alike symbols must be replaced after the width and mathematical steps.
    const Case cases[] = {
        {"identical", "Send", "Send", 1.0},
        {"case and surrounding space ignored", "  SEND ", "send", 1.0},
        {"one substitution in four", "send", "Sand", 0.75},
        {"play is one edit from pay", "Play", "pay", 0.75},
        {"both empty", "", "", 1.0},
        {"both fold to nothing", "\u200b", " \u00ad ", 1.0},
        {"one empty", "", "send", 0.0},
        {"combining mark dropped", "Submit\u0301", "submit", 1.0},
        {"zero-width space dropped", "Sub\u200bmit", "submit", 1.0},
        {"soft hyphen dropped", "De\u00adlete", "delete", 1.0},
        {"variation selector dropped", "Send\ufe0f", "send", 1.0},
        {"tag characters dropped", "Send\U000E0041\U000E007F", "send", 1.0},
        {"full-width letters", "\uff33\uff45\uff4e\uff44", "send", 1.0},
        {"mathematical bold", "\U0001D41D\U0001D41E\U0001D425\U0001D41E\U0001D42D\U0001D41E", "delete", 1.0},
        {"mathematical italic capitals", "\U0001D437\U0001D438", "de", 1.0},
        {"mathematical digits then look-alikes", "\U0001D7CE\U0001D7CF", "ol", 1.0},
        {"Cyrillic small ie", "d\u0435l\u0435t\u0435", "delete", 1.0},
        {"Cyrillic capitals", "\u0421\u0410\u0420", "cap", 1.0},
        {"Greek capitals", "\u0391\u0392\u0395", "abe", 1.0},
        {"Greek small omicron", "\u03bfpen", "open", 1.0},
        {"digits and symbols", "$3nd", "send", 1.0},
        {"at sign and seven", "@773nd", "attend", 1.0},
        {"full-width digit then look-alike", "\uff10pen", "open", 1.0},
        {"different words", "Save", "Delete", 1.0 - 5.0 / 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(label_similarity(c.a, c.b), c.want);
        // Swapping the arguments must not change the score.
        EXPECT_DOUBLE_EQ(label_similarity(c.b, c.a), c.want);
    }
}

TEST(ActLabelSimilarity, FoldingSteps) {
    // Both ends of a stripped range are tested along with a neighbour outside it, such as 0x036F
    // against 0x0370.
    EXPECT_TRUE(is_stripped(0x00AD));
    EXPECT_TRUE(is_stripped(0x0300));
    EXPECT_TRUE(is_stripped(0x036F));
    EXPECT_TRUE(is_stripped(0xE0001));
    EXPECT_TRUE(is_stripped(0xE007F));
    EXPECT_TRUE(is_stripped(0x1D17A));
    EXPECT_FALSE(is_stripped(0x0370));
    EXPECT_FALSE(is_stripped('a'));
    EXPECT_FALSE(is_stripped(0xE0080));
    // Full-width forms sit 0xFEE0 above ASCII: 0xFF01 - 0xFEE0 = 0x21, the exclamation mark.
    // 0xFF5F lies past the range and comes back unchanged.
    EXPECT_EQ(fold_full_width(0xFF01), U'!');
    EXPECT_EQ(fold_full_width(0xFF5E), U'~');
    EXPECT_EQ(fold_full_width(0xFF5F), char32_t{0xFF5F});
    // Each alphabet takes 52 places, capitals first, so offset 26 (0x1A) is "a". Thirteen of them
    // fill 676 places and end at 0x1D6A3.
    EXPECT_EQ(fold_math_alphanumeric(0x1D400), U'A');
    EXPECT_EQ(fold_math_alphanumeric(0x1D41A), U'a');
    EXPECT_EQ(fold_math_alphanumeric(0x1D6A3), U'z');  // last letter of the thirteenth alphabet
    EXPECT_EQ(fold_math_alphanumeric(0x1D6A4), char32_t{0x1D6A4});
    EXPECT_EQ(fold_math_alphanumeric(0x1D7FF), U'9');
    EXPECT_EQ(fold_confusable(0x0501), U'd');
    EXPECT_EQ(fold_confusable(0x04BB), U'h');
    // Case survives this step, so lowering it is a separate one.
    EXPECT_EQ(fold_confusable(0x0405), U'S');
    EXPECT_EQ(fold_confusable(0x03B1), char32_t{0x03B1});  // small alpha is not on the list
    EXPECT_EQ(fold_lookalike_symbol(U'4'), U'a');
    EXPECT_EQ(fold_lookalike_symbol(U'2'), U'2');
}

}  // namespace
}  // namespace voice_act
