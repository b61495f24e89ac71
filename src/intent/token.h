// Splitting an utterance into the words the grammar compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voice_intent {

struct Token {
    std::string norm;  // trimmed of ! " , . : ; ? and lower-cased: what every comparison uses
    std::string raw;   // trimmed, case as spoken: what slot texts are built from
};

// Splits at runs of Unicode white space, trims the punctuation above from each piece, drops pieces
// that become empty, and drops one trailing "please". Invalid UTF-8 never fails: a stray byte is
// kept in `raw` and read as U+FFFD in `norm`.
std::vector<Token> tokenize(std::string_view utterance);

}  // namespace voice_intent
