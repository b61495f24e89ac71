/*
 * Changes the case of one code point at a time, returning a string because the result may be
 * longer than one character. Both full_lower and full_upper first search a sorted table of
 * length-changing mappings, then return non-scalar values as they are, and leave the rest to
 * utf8proc's one-to-one mapping. The tables are constant and hold the only shared data, so a call
 * depends on nothing but its argument.
 */
#include "core/full_case.h"

#include <algorithm>
#include <iterator>

#include <utf8proc.h>

namespace voice_core {
namespace {

// `mapped` points at a zero-terminated literal with static lifetime, so an entry owns nothing and
// the terminator alone marks the mapping's length.
struct Expansion {
    char32_t cp;
    const char32_t* mapped;
};

// Unconditional multi-character mappings from SpecialCasing.txt (Unicode 14), sorted by code
// point. Language- and context-dependent entries (Turkish dotless i, final sigma) are left out on
// purpose: casing here is per character and locale-free.
constexpr Expansion kLowerExpansions[] = {
    {0x0130, U"\U00000069\U00000307"},
};

// A result can be two or three characters long: 0xFB03 gives F, F, I. Separate entries may share a
// result, as 0x1F80 and 0x1F88 both give 0x1F08 0x0399, so the original character can't be
// recovered from its upper-case form.
constexpr Expansion kUpperExpansions[] = {
    {0x00DF, U"\U00000053\U00000053"},
    {0x0149, U"\U000002BC\U0000004E"},
    {0x01F0, U"\U0000004A\U0000030C"},
    {0x0390, U"\U00000399\U00000308\U00000301"},
    {0x03B0, U"\U000003A5\U00000308\U00000301"},
    {0x0587, U"\U00000535\U00000552"},
    {0x1E96, U"\U00000048\U00000331"},
    {0x1E97, U"\U00000054\U00000308"},
    {0x1E98, U"\U00000057\U0000030A"},
    {0x1E99, U"\U00000059\U0000030A"},
    {0x1E9A, U"\U00000041\U000002BE"},
    {0x1F50, U"\U000003A5\U00000313"},
    {0x1F52, U"\U000003A5\U00000313\U00000300"},
    {0x1F54, U"\U000003A5\U00000313\U00000301"},
    {0x1F56, U"\U000003A5\U00000313\U00000342"},
    {0x1F80, U"\U00001F08\U00000399"},
    {0x1F81, U"\U00001F09\U00000399"},
    {0x1F82, U"\U00001F0A\U00000399"},
    {0x1F83, U"\U00001F0B\U00000399"},
    {0x1F84, U"\U00001F0C\U00000399"},
    {0x1F85, U"\U00001F0D\U00000399"},
    {0x1F86, U"\U00001F0E\U00000399"},
    {0x1F87, U"\U00001F0F\U00000399"},
    {0x1F88, U"\U00001F08\U00000399"},
    {0x1F89, U"\U00001F09\U00000399"},
    {0x1F8A, U"\U00001F0A\U00000399"},
    {0x1F8B, U"\U00001F0B\U00000399"},
    {0x1F8C, U"\U00001F0C\U00000399"},
    {0x1F8D, U"\U00001F0D\U00000399"},
    {0x1F8E, U"\U00001F0E\U00000399"},
    {0x1F8F, U"\U00001F0F\U00000399"},
    {0x1F90, U"\U00001F28\U00000399"},
    {0x1F91, U"\U00001F29\U00000399"},
    {0x1F92, U"\U00001F2A\U00000399"},
    {0x1F93, U"\U00001F2B\U00000399"},
    {0x1F94, U"\U00001F2C\U00000399"},
    {0x1F95, U"\U00001F2D\U00000399"},
    {0x1F96, U"\U00001F2E\U00000399"},
    {0x1F97, U"\U00001F2F\U00000399"},
    {0x1F98, U"\U00001F28\U00000399"},
    {0x1F99, U"\U00001F29\U00000399"},
    {0x1F9A, U"\U00001F2A\U00000399"},
    {0x1F9B, U"\U00001F2B\U00000399"},
    {0x1F9C, U"\U00001F2C\U00000399"},
    {0x1F9D, U"\U00001F2D\U00000399"},
    {0x1F9E, U"\U00001F2E\U00000399"},
    {0x1F9F, U"\U00001F2F\U00000399"},
    {0x1FA0, U"\U00001F68\U00000399"},
    {0x1FA1, U"\U00001F69\U00000399"},
    {0x1FA2, U"\U00001F6A\U00000399"},
    {0x1FA3, U"\U00001F6B\U00000399"},
    {0x1FA4, U"\U00001F6C\U00000399"},
    {0x1FA5, U"\U00001F6D\U00000399"},
    {0x1FA6, U"\U00001F6E\U00000399"},
    {0x1FA7, U"\U00001F6F\U00000399"},
    {0x1FA8, U"\U00001F68\U00000399"},
    {0x1FA9, U"\U00001F69\U00000399"},
    {0x1FAA, U"\U00001F6A\U00000399"},
    {0x1FAB, U"\U00001F6B\U00000399"},
    {0x1FAC, U"\U00001F6C\U00000399"},
    {0x1FAD, U"\U00001F6D\U00000399"},
    {0x1FAE, U"\U00001F6E\U00000399"},
    {0x1FAF, U"\U00001F6F\U00000399"},
    {0x1FB2, U"\U00001FBA\U00000399"},
    {0x1FB3, U"\U00000391\U00000399"},
    {0x1FB4, U"\U00000386\U00000399"},
    {0x1FB6, U"\U00000391\U00000342"},
    {0x1FB7, U"\U00000391\U00000342\U00000399"},
    {0x1FBC, U"\U00000391\U00000399"},
    {0x1FC2, U"\U00001FCA\U00000399"},
    {0x1FC3, U"\U00000397\U00000399"},
    {0x1FC4, U"\U00000389\U00000399"},
    {0x1FC6, U"\U00000397\U00000342"},
    {0x1FC7, U"\U00000397\U00000342\U00000399"},
    {0x1FCC, U"\U00000397\U00000399"},
    {0x1FD2, U"\U00000399\U00000308\U00000300"},
    {0x1FD3, U"\U00000399\U00000308\U00000301"},
    {0x1FD6, U"\U00000399\U00000342"},
    {0x1FD7, U"\U00000399\U00000308\U00000342"},
    {0x1FE2, U"\U000003A5\U00000308\U00000300"},
    {0x1FE3, U"\U000003A5\U00000308\U00000301"},
    {0x1FE4, U"\U000003A1\U00000313"},
    {0x1FE6, U"\U000003A5\U00000342"},
    {0x1FE7, U"\U000003A5\U00000308\U00000342"},
    {0x1FF2, U"\U00001FFA\U00000399"},
    {0x1FF3, U"\U000003A9\U00000399"},
    {0x1FF4, U"\U0000038F\U00000399"},
    {0x1FF6, U"\U000003A9\U00000342"},
    {0x1FF7, U"\U000003A9\U00000342\U00000399"},
    {0x1FFC, U"\U000003A9\U00000399"},
    {0xFB00, U"\U00000046\U00000046"},
    {0xFB01, U"\U00000046\U00000049"},
    {0xFB02, U"\U00000046\U0000004C"},
    {0xFB03, U"\U00000046\U00000046\U00000049"},
    {0xFB04, U"\U00000046\U00000046\U0000004C"},
    {0xFB05, U"\U00000053\U00000054"},
    {0xFB06, U"\U00000053\U00000054"},
    {0xFB13, U"\U00000544\U00000546"},
    {0xFB14, U"\U00000544\U00000535"},
    {0xFB15, U"\U00000544\U0000053B"},
    {0xFB16, U"\U0000054E\U00000546"},
    {0xFB17, U"\U00000544\U0000053D"},
};

// N is deduced from the array, so adding an entry needs no separate count to be updated.
template <std::size_t N>
const char32_t* find_expansion(const Expansion (&table)[N], char32_t cp) {
    const auto* end = std::end(table);
    // The binary search relies on ascending cp; an entry added out of order could make itself or
    // others unfindable. It yields the first entry not below cp, which need not be a match: 'a'
    // (0x61) in the upper table lands on 0x00DF, fails the equality test and gives nullptr. A cp
    // past the last entry gives `end`, which must be tested before it is dereferenced.
    const auto* it = std::lower_bound(std::begin(table), end, cp,
                                      [](const Expansion& e, char32_t c) { return e.cp < c; });
    return it != end && it->cp == cp ? it->mapped : nullptr;
}

// Surrogates lie inside the numeric range but are not characters, hence the second test.
bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

// The table has to come first, since utf8proc can return only one character and the combining dot
// of 0x0130 would be lost. Returning `mapped` copies it up to its terminator into the string.
std::u32string full_lower(char32_t cp) {
    if (const char32_t* mapped = find_expansion(kLowerExpansions, cp)) return mapped;
    // An invalid value comes back unchanged as a single element. Past this check cp is at most
    // 0x10FFFF, so the cast to a signed 32-bit integer below can't turn it negative.
    if (!is_scalar(cp)) return std::u32string(1, cp);
    return std::u32string(1, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
}

// Follows the same order as full_lower: 0x00DF is found in the table and gives two characters,
// while 'a' is not and gives the single 'A'. The count-and-character constructor also keeps a zero
// cp as one element, where a pointer to it would read as an empty string.
std::u32string full_upper(char32_t cp) {
    if (const char32_t* mapped = find_expansion(kUpperExpansions, cp)) return mapped;
    if (!is_scalar(cp)) return std::u32string(1, cp);
    return std::u32string(1, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
}

}  // namespace voice_core
