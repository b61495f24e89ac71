#include "act/label_similarity.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace voice_act {
namespace {

struct Range {
    char32_t first, last;
};

// Sorted, so a binary search answers is_stripped.
constexpr Range STRIPPED[] = {
    {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},   {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0600, 0x0605},   {0x0610, 0x061A},
    {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DD, 0x06DD},
    {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x070F, 0x070F},   {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x0816, 0x0819},   {0x081B, 0x0823},   {0x0825, 0x0827},
    {0x0829, 0x082D},   {0x0859, 0x085B},   {0x08E2, 0x08E2},   {0x08E3, 0x0902},   {0x093A, 0x093A},
    {0x093C, 0x093C},   {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0962, 0x0963},
    {0x0981, 0x0981},   {0x09BC, 0x09BC},   {0x09C1, 0x09C4},   {0x09CD, 0x09CD},   {0x09E2, 0x09E3},
    {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

constexpr std::array<std::pair<char32_t, char32_t>, 40> CONFUSABLES{{
    // Greek capitals, then small omicron
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'},
    {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    {0x03BF, 'o'},
    // Cyrillic capitals DZE, JE, A, VE, IE, KA, EM, EN, O, ER, ES, TE, HA
    {0x0405, 'S'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'},
    {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0425, 'X'},
    // Cyrillic small a, ie, o, er, es, u, ha, dze, Byelorussian-Ukrainian i, je, shha, Komi de
    {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'},
    {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x04BB, 'h'}, {0x0501, 'd'},
}};

// Myers' bit-vector algorithm in Hyyrö's blocked form, run one 64-row block of `pattern` at a
// time across the whole of `text`: the only thing a block passes to the next is the horizontal
// difference at its bottom row in each column. Time is about len(pattern)/64 * len(text) word
// operations and memory is linear, so that hostile inputs of any length finish quickly.
std::size_t bit_parallel_distance(std::u32string_view pattern, std::u32string_view text) {
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    std::unordered_map<char32_t, std::uint32_t> ids;
    ids.reserve(m + n);
    auto id_of = [&](char32_t c) { return ids.emplace(c, static_cast<std::uint32_t>(ids.size())).first->second; };
    std::vector<std::uint32_t> pattern_ids(m), text_ids(n);
    for (std::size_t i = 0; i < m; ++i) pattern_ids[i] = id_of(pattern[i]);
    for (std::size_t j = 0; j < n; ++j) text_ids[j] = id_of(text[j]);

    std::vector<std::uint64_t> eq(ids.size(), 0);
    // Row 0 of the table is 0, 1, 2, ...: every horizontal difference entering the first block is +1.
    std::vector<std::int8_t> carry(n, 1);
    for (std::size_t start = 0; start < m; start += 64) {
        const std::size_t rows = std::min<std::size_t>(64, m - start);
        for (std::size_t i = 0; i < rows; ++i) eq[pattern_ids[start + i]] |= std::uint64_t{1} << i;
        const std::uint64_t last_row = std::uint64_t{1} << (rows - 1);
        std::uint64_t pv = ~std::uint64_t{0};  // column 0 is 0, 1, 2, ...: vertical differences +1
        std::uint64_t mv = 0;
        for (std::size_t j = 0; j < n; ++j) {
            std::uint64_t e = eq[text_ids[j]];
            const int hin = carry[j];
            const std::uint64_t hin_negative = hin < 0 ? 1 : 0;
            const std::uint64_t xv = e | mv;
            e |= hin_negative;
            const std::uint64_t xh = (((e & pv) + pv) ^ pv) | e;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            carry[j] = static_cast<std::int8_t>(((ph & last_row) ? 1 : 0) - ((mh & last_row) ? 1 : 0));
            ph = (ph << 1) | (hin > 0 ? 1 : 0);
            mh = (mh << 1) | hin_negative;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
        }
        for (std::size_t i = 0; i < rows; ++i) eq[pattern_ids[start + i]] = 0;
    }
    std::int64_t distance = static_cast<std::int64_t>(m);
    for (auto c : carry) distance += c;
    return static_cast<std::size_t>(distance);
}

// The classic two-row table, for a short side of at most SHORT_SIDE characters: no allocation,
// which matters when many short words are compared (a long label against every destructive word).
constexpr std::size_t SHORT_SIDE = 64;

std::size_t short_side_distance(std::u32string_view shorter, std::u32string_view longer) {
    std::array<std::size_t, SHORT_SIDE + 1> row{};
    for (std::size_t i = 0; i <= shorter.size(); ++i) row[i] = i;
    for (std::size_t j = 1; j <= longer.size(); ++j) {
        std::size_t diagonal = row[0];
        row[0] = j;
        for (std::size_t i = 1; i <= shorter.size(); ++i) {
            const std::size_t above = row[i];
            std::size_t best = diagonal + (shorter[i - 1] == longer[j - 1] ? 0 : 1);
            if (above + 1 < best) best = above + 1;
            if (row[i - 1] + 1 < best) best = row[i - 1] + 1;
            row[i] = best;
            diagonal = above;
        }
    }
    return row[shorter.size()];
}

}  // namespace

bool is_stripped(char32_t c) {
    auto it = std::upper_bound(std::begin(STRIPPED), std::end(STRIPPED), c,
                               [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(STRIPPED) && c <= std::prev(it)->last;
}

char32_t fold_full_width(char32_t c) { return (c >= 0xFF01 && c <= 0xFF5E) ? c - 0xFF01 + 0x21 : c; }

char32_t fold_math_alphanumeric(char32_t c) {
    if (c >= 0x1D400 && c <= 0x1D6A3) {
        const char32_t pos = (c - 0x1D400) % 52;
        return pos < 26 ? U'A' + pos : U'a' + (pos - 26);
    }
    if (c >= 0x1D7CE && c <= 0x1D7FF) return U'0' + (c - 0x1D7CE) % 10;
    return c;
}

char32_t fold_confusable(char32_t c) {
    for (const auto& [from, to] : CONFUSABLES)
        if (from == c) return to;
    return c;
}

char32_t fold_lookalike_symbol(char32_t c) {
    switch (c) {
        case U'0': return U'o';
        case U'1': return U'l';
        case U'3': return U'e';
        case U'4': return U'a';
        case U'5': return U's';
        case U'7': return U't';
        case U'$': return U's';
        case U'@': return U'a';
        default: return c;
    }
}

std::u32string fold_for_comparison(std::u32string_view text) {
    std::u32string folded;
    folded.reserve(text.size());
    for (char32_t c : text) {
        if (is_stripped(c)) continue;
        folded.push_back(fold_lookalike_symbol(fold_confusable(fold_math_alphanumeric(fold_full_width(c)))));
    }
    std::size_t begin = 0, end = folded.size();
    while (begin < end && quillet::utf8::is_whitespace(folded[begin])) ++begin;
    while (end > begin && quillet::utf8::is_whitespace(folded[end - 1])) --end;
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) out.push_back(quillet::utf8::to_lower(folded[i]));
    return out;
}

std::u32string fold_for_comparison(std::string_view text) {
    // Plain ASCII, the usual label, only meets the look-alike digits and symbols and lower-casing.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::size_t begin = 0, end = text.size();
        while (begin < end && quillet::utf8::is_whitespace(static_cast<unsigned char>(text[begin]))) ++begin;
        while (end > begin && quillet::utf8::is_whitespace(static_cast<unsigned char>(text[end - 1]))) --end;
        std::u32string out;
        out.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            char32_t c = fold_lookalike_symbol(static_cast<unsigned char>(text[i]));
            out.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
        }
        return out;
    }
    const auto cps = quillet::utf8::decode(text);
    return fold_for_comparison(std::u32string_view(cps.data(), cps.size()));
}

std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
    // A shared prefix or suffix never changes the distance; dropping it makes near-identical
    // texts (the usual case) cost almost nothing.
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    if (a.size() > b.size()) std::swap(a, b);
    if (a.size() <= SHORT_SIDE) return short_side_distance(a, b);
    return bit_parallel_distance(a, b);
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
    const auto ca = quillet::utf8::decode(a);
    const auto cb = quillet::utf8::decode(b);
    return levenshtein(std::u32string_view(ca.data(), ca.size()), std::u32string_view(cb.data(), cb.size()));
}

double folded_similarity(std::u32string_view a, std::u32string_view b) {
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return 1.0;
    const std::size_t d = levenshtein(a, b);
    // (m - d) / m rather than 1 - d / m: exact when the score is exactly a threshold such as 0.5.
    return static_cast<double>(longer - d) / static_cast<double>(longer);
}

double label_similarity(std::string_view a, std::string_view b) {
    return folded_similarity(fold_for_comparison(a), fold_for_comparison(b));
}

}  // namespace voice_act
