/*
 * Checks edit distance counted in characters, with a swap of neighbours as one edit, and a variant
 * that ignores case by comparing lower-cased text.
 */
#include "core/edit_distance.h"

#include <gtest/gtest.h>

namespace {

TEST(EditDistance, RestrictedDamerauLevenshtein) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        std::size_t want;
    };
    const Case cases[] = {
        {"equal", "kubernetes", "kubernetes", 0},
        {"one transposition", "abc", "acb", 1},
        {"transposed pair is not edited again", "ca", "abc", 3},
        {"empty left", "", "abc", 3},
        {"empty right", "abc", "", 3},
        {"both empty", "", "", 0},
        {"characters, not bytes", "\u00e9", "e", 1},
        {"case matters", "Kubernetes", "kubernetes", 1},
        {"substitution", "cubernetes", "kubernetes", 1},
        {"insert and delete", "kitten", "sitting", 3},
        {"multi-byte transposition", "\u00e9\u00e8", "\u00e8\u00e9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_core::damerau_levenshtein(c.a, c.b), c.want);
        EXPECT_EQ(voice_core::damerau_levenshtein(c.b, c.a), c.want);
    }
}

TEST(EditDistance, CaseInsensitive) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        std::size_t want;
    };
    const Case cases[] = {
        {"ascii case", "Kubernetes", "kubernetes", 0},
        {"sharp s is not folded to ss", "STRASSE", "stra\u00dfe", 2},
        {"greek", "\u039b\u039f\u0393\u039f\u03a3", "\u03bb\u03bf\u03b3\u03bf\u03c3", 0},
        {"dotted capital I lower-cases to two characters", "\u0130", "i", 1},
        {"cubernetes", "cubernetes", "Kubernetes", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_core::damerau_levenshtein_ci(c.a, c.b), c.want);
    }
}

}  // namespace
