// No label or query, however long or strange, may crash the similarity code or take long.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "act/destructive_label.h"
#include "act/label_similarity.h"

namespace voice_act {
namespace {

TEST(ActRobustness, LongAndOddLabelsFinishQuickly) {
    // The seed is fixed, so each run builds the same inputs and a failure can be repeated.
    std::mt19937 rng(3);
    std::string random_bytes, random_letters_a, random_letters_b, spelled;
    for (int i = 0; i < 20000; ++i) random_bytes.push_back(static_cast<char>(rng() & 0xFF));
    for (int i = 0; i < 8000; ++i) random_letters_a.push_back(static_cast<char>('a' + rng() % 26));
    for (int i = 0; i < 8000; ++i) random_letters_b.push_back(static_cast<char>('a' + rng() % 26));
    for (int i = 0; i < 20000; ++i) spelled += "x ";
    std::string marks = "a";
    // Adds a combining accent and a zero-width space per round. The comparison with "a" must still
    // give exactly 1.0, so both have to count for nothing.
    for (int i = 0; i < 20000; ++i) marks += "\u0301\u200b";
    std::string words;
    for (int i = 0; i < 1000; ++i) words += "save print ";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_GE(label_similarity(random_letters_a, random_letters_b), 0.0);
    EXPECT_LE(label_similarity(random_letters_a, random_letters_b), 1.0);
    EXPECT_DOUBLE_EQ(label_similarity(marks, "a"), 1.0);
    EXPECT_GE(label_similarity(random_bytes, random_letters_a), 0.0);
    (void)is_destructive_label(random_bytes);
    EXPECT_FALSE(is_destructive_label(spelled));
    EXPECT_FALSE(is_destructive_label(words));
    // The phrase comes after 11000 characters of harmless words, so cutting long labels short
    // would miss it.
    EXPECT_TRUE(is_destructive_label(words + "empty trash"));
    // The length is passed because a plain C string would end at its first zero byte and arrive
    // empty.
    EXPECT_FALSE(is_destructive_label(std::string("\0\0\0", 3)));
    // None of these bytes form valid UTF-8; the last three encode a surrogate.
    EXPECT_FALSE(is_destructive_label("\xff\xfe\xed\xa0\x80"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace voice_act
