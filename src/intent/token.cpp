#include "intent/token.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace voice_intent {
namespace {

bool is_trimmed(char c) {
    switch (c) {
        case '!': case '"': case ',': case '.': case ':': case ';': case '?':
            return true;
        default:
            return false;
    }
}

// The trimmed characters are all ASCII, and ASCII bytes never occur inside a multi-byte UTF-8
// sequence, so trimming bytes cannot cut a character in half.
std::string_view trim_punctuation(std::string_view s) {
    while (!s.empty() && is_trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Byte length of the character starting at s[i], or 1 for a byte that starts no valid character.
std::size_t char_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// The code point of a character char_length accepted; a stray byte, an overlong form or a
// surrogate reads as U+FFFD (so an overlong space never splits a word).
char32_t code_point(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    char32_t cp = 0, least = 0;
    switch (n) {
        case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); least = 0x80; break;
        case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); least = 0x800; break;
        case 4:
            cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
            least = 0x10000;
            break;
        default: return b(0) < 0x80 ? b(0) : 0xFFFD;
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

std::string lower(std::string_view s) {
    // Plain ASCII words are the usual case and need no Unicode tables.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return quillet::utf8::to_lower(s);
    return quillet::ascii::to_lower(s);
}

}  // namespace

std::vector<Token> tokenize(std::string_view utterance) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    auto finish_word = [&](std::size_t end) {
        if (word_start == std::string_view::npos) return;
        std::string_view piece = trim_punctuation(utterance.substr(word_start, end - word_start));
        word_start = std::string_view::npos;
        if (piece.empty()) return;
        tokens.push_back(Token{lower(piece), std::string(piece)});
    };
    while (i < utterance.size()) {
        std::size_t n = char_length(utterance, i);
        if (quillet::utf8::is_whitespace(code_point(utterance, i, n))) {
            finish_word(i);
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += n;
    }
    finish_word(utterance.size());
    if (!tokens.empty() && tokens.back().norm == "please") tokens.pop_back();
    return tokens;
}

}  // namespace voice_intent
