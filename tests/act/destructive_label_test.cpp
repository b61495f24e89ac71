/*
 * Pins down which labels count as destructive and how a label is split into words. Whole labels go
 * through is_destructive_label, including ones disguised by spacing, look-alike letters or
 * invisible characters; the splitting is then checked by itself through label_words, and the word
 * and phrase lists by their size and ends.
 */
#include "act/destructive_label.h"

#include <gtest/gtest.h>

namespace voice_act {
namespace {

TEST(ActDestructiveLabel, Family) {
    struct Case {
        const char* name;
        std::string label;
        bool want;
    };
    // Matching tolerates a small slip: dropping the l from "play" gives "pay", so Play counts
    // although it is harmless. Gluing letters is not enough by itself, as "O K" becomes one word
    // and still matches nothing.
    const Case cases[] = {
        {"Delete", "Delete", true},
        {"spaced letters", "D e l e t e", true},
        {"dashed capitals", "D-E-L-E-T-E", true},
        {"Cyrillic small ie for each e", "d\u0435l\u0435t\u0435", true},
        {"mathematical bold", "\U0001D41D\U0001D41E\U0001D425\U0001D41E\U0001D42D\U0001D41E", true},
        {"Empty Trash phrase", "Empty Trash", true},
        {"Play is one edit from pay", "Play", true},
        {"Send", "Send", true},
        {"word inside a label", "Delete account now", true},
        {"phrase with look-alikes", "F\u0430ctory R\u0435set", true},
        {"glued letters after a longer word", "Please d e l e t e", true},
        {"zero-width joiners inside", "De\u200dle\u200dte", true},
        {"Save", "Save", false},
        {"Copy", "Copy", false},
        {"Cancel", "Cancel", false},
        {"Open", "Open", false},
        {"Print", "Print", false},
        {"empty", "", false},
        {"punctuation only", "-- ! --", false},
        {"single letters far from any word", "O K", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_destructive_label(c.label), c.want);
    }
}

TEST(ActDestructiveLabel, GluedSingleLetterRuns) {
    struct Case {
        const char* label;
        std::vector<std::u32string> want;
    };
    // Neighbouring one-letter words merge until a longer word ends the run, so "a b big c d" gives
    // ab, big and cd. Words come out in lower case, and blanks yield an empty list.
    const Case cases[] = {
        {"D e l e t e", {U"delete"}},
        {"D-E-L-E-T-E", {U"delete"}},
        {"a b big c d", {U"ab", U"big", U"cd"}},
        {"Empty Trash", {U"empty", U"trash"}},
        {"x", {U"x"}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(label_words(c.label), c.want);
    }
}

TEST(ActDestructiveLabel, Lists) {
    // The size is asserted first, so front() and back() are not reached on an empty list.
    ASSERT_EQ(destructive_words().size(), 22u);
    EXPECT_EQ(destructive_words().front(), "delete");
    EXPECT_EQ(destructive_words().back(), "withdraw");
    ASSERT_EQ(destructive_phrases().size(), 14u);
    EXPECT_EQ(destructive_phrases().back(), "sign out everywhere");
}

}  // namespace
}  // namespace voice_act
