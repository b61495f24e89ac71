/*
 * Turns text into a pair of short sound keys in one left-to-right pass over its ASCII letters.
 * KeyBuilder's run settles the opening letters, then repeats step, which appends to the keys
 * through emit and returns how many letters it used up. Both keys grow side by side in code_,
 * which nothing clears, so a builder is good for one run.
 */
#include "core/metaphone.h"

#include <cstddef>

namespace voice_core {
namespace {

// Longest key returned; words that differ only in sounds beyond it get equal keys.
constexpr std::size_t kMaxKey = 6;

bool is_vowel(char c) {
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
}

// The upper-cased ASCII letters of `text`; everything else (digits, spaces, accented letters) has
// no sound in this key.
std::string ascii_letters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            out += c;
        }
    }
    return out;
}

class KeyBuilder {
public:
    explicit KeyBuilder(const std::string& letters) : l_(letters), n_(letters.size()) {}

    MetaphoneCode run() {
        std::size_t i = 0;
        // Starting at 1 drops the silent letter, so KNIGHT and NIGHT both give NT. The size test
        // must come first because silent_first_pair reads two letters.
        if (n_ >= 2 && silent_first_pair()) {
            i = 1;
        } else if (n_ >= 1 && l_[0] == 'X') {
            code_.primary.push_back('S');
            code_.alternate.push_back('S');
            i = 1;
        }
        while (i < n_) {
            // Stops as soon as either key is full, so the other may end shorter: SCH adds one
            // character to primary but two to alternate. A rule that adds two can also overshoot,
            // taking a key from 5 to 7, which is why both are cut afterwards.
            if (code_.primary.size() >= kMaxKey || code_.alternate.size() >= kMaxKey) break;
            i += step(i);
        }
        if (code_.primary.size() > kMaxKey) code_.primary.resize(kMaxKey);
        if (code_.alternate.size() > kMaxKey) code_.alternate.resize(kMaxKey);
        return code_;
    }

private:
    bool silent_first_pair() const {
        const std::string_view two(l_.data(), 2);
        return two == "GN" || two == "KN" || two == "PN" || two == "WR" || two == "PS";
    }

    // True when `pattern` is spelled at i, all of its letters present.
    bool at(std::size_t i, std::string_view pattern) const {
        return i + pattern.size() <= n_ && std::string_view(l_).substr(i, pattern.size()) == pattern;
    }
    bool next_is(std::size_t i, std::string_view choices) const {
        return i + 1 < n_ && choices.find(l_[i + 1]) != std::string_view::npos;
    }
    bool next_vowel(std::size_t i) const { return i + 1 < n_ && is_vowel(l_[i + 1]); }

    void emit(std::string_view both) {
        code_.primary += both;
        code_.alternate += both;
    }
    void emit(std::string_view primary, std::string_view alternate) {
        code_.primary += primary;
        code_.alternate += alternate;
    }

    // A doubled letter sounds once.
    std::size_t simple(std::size_t i, std::string_view code) {
        emit(code);
        // The letter itself serves as the list of choices. Only a pair collapses, so LLL gives LL.
        return next_is(i, std::string_view(&l_[i], 1)) ? 2 : 1;
    }

    // Applies the rule for L[i] and returns how far to advance.
    std::size_t step(std::size_t i) {
        const char c = l_[i];
        switch (c) {
            // Later vowels add nothing, and all opening vowels share one code, so keys ignore
            // vowel differences inside a word.
            case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
                if (i == 0) emit("A");
                return 1;
            case 'B': return simple(i, "P");
            case 'C':
                // Longer spellings are tried before the single letter, otherwise CH would fall
                // through to the plain K rule.
                if (at(i, "CIA")) { emit("X"); return 3; }
                if (at(i, "CH")) { emit("X", "K"); return 2; }
                if (at(i, "CK")) { emit("K"); return 2; }
                if (next_is(i, "EIY")) { emit("S"); return 1; }
                return simple(i, "K");
            case 'D':
                // Uses up the G as well, so EDGE gives AJ and the G rule can't add a second J.
                if (at(i, "DGE") || at(i, "DGI") || at(i, "DGY")) { emit("J"); return 2; }
                return simple(i, "T");
            case 'F': return simple(i, "F");
            case 'G':
                // Sounds only before a vowel: GHOST gives KST, while the GH in NIGHT adds nothing.
                if (at(i, "GH")) {
                    if (i + 2 < n_ && is_vowel(l_[i + 2])) emit("K");
                    return 2;
                }
                if (i + 1 >= n_) { emit("K"); return 1; }
                // A final GN is silent as a pair ("sign"); GNED likewise ("signed").
                if (l_[i + 1] == 'N' && (i + 2 == n_ || at(i + 2, "ED"))) return 2;
                if (next_is(i, "EIY")) { emit("J"); return 1; }
                return simple(i, "K");
            case 'H':
                // Kept only between vowels or at the start before a vowel; testing i == 0 first
                // keeps l_[i - 1] in range.
                if ((i == 0 || is_vowel(l_[i - 1])) && next_vowel(i)) emit("H");
                return 1;
            case 'J': return simple(i, "J");
            case 'K': return simple(i, "K");
            case 'L': return simple(i, "L");
            case 'M': return simple(i, "M");
            case 'N': return simple(i, "N");
            case 'P':
                if (next_is(i, "H")) { emit("F"); return 2; }
                if (next_is(i, "BP")) { emit("P"); return 2; }
                emit("P");
                return 1;
            case 'Q': return simple(i, "K");
            case 'R': return simple(i, "R");
            case 'S':
                // Must precede the plain S, which would leave CH to be coded separately. SCHOOL
                // gives XL and SKL.
                if (at(i, "SCH")) { emit("X", "SK"); return 3; }
                if (at(i, "SH")) { emit("X"); return 2; }
                if (at(i, "SIO") || at(i, "SIA")) { emit("X"); return 3; }
                emit("S");
                return next_is(i, "SZ") ? 2 : 1;
            case 'T':
                // Taking TCH whole keeps its CH from being coded again, so MATCH gives MX.
                if (at(i, "TCH") || at(i, "TIA") || at(i, "TIO")) { emit("X"); return 3; }
                if (at(i, "TH")) { emit("0", "T"); return 2; }
                return simple(i, "T");
            case 'V': return simple(i, "F");
            case 'W':
                if (at(i, "WH")) { emit("W"); return 2; }
                // Silent before a consonant or at the end, so LOW gives just L.
                if (next_vowel(i)) emit("W");
                return 1;
            case 'X':
                emit("KS");
                return next_is(i, "XZ") ? 2 : 1;
            case 'Z': return simple(i, "S");
            default:
                // Unreachable: ascii_letters keeps only A to Z.
                return 1;
        }
    }

    // A reference, not a copy: the string must outlive the builder, which is why double_metaphone
    // holds it in a named local.
    const std::string& l_;
    std::size_t n_;
    MetaphoneCode code_;
};

}  // namespace

// Text without ASCII letters gives two empty keys, so any two such texts compare equal.
MetaphoneCode double_metaphone(std::string_view text) {
    const std::string letters = ascii_letters(text);
    return KeyBuilder(letters).run();
}

}  // namespace voice_core
