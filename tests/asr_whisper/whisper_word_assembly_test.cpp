/*
 * Feeds scripted token texts and probabilities through the word assembly and compares the finished
 * words and their confidences. A WordUnderAssembly carries the open word from one add_token call
 * to the next; a token that starts with a space closes it into the output list, and flush_word
 * closes the last one. A word's confidence is the mean of its tokens' probabilities. Removing
 * annotations is tested apart, as it works on plain text and shares none of that state.
 */
#include "asr/whisper_word_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voice_asr_whisper::add_token;
using voice_asr_whisper::flush_word;
using voice_asr_whisper::strip_annotations;
using voice_asr_whisper::WordUnderAssembly;
using voice_core::WordConfidence;

struct Token {
    std::string text;
    float p;
};

// The final flush is needed because a word is closed only by the token that begins the next one;
// without it the last word would be lost.
std::vector<WordConfidence> assemble(const std::vector<Token>& tokens) {
    std::vector<WordConfidence> words;
    WordUnderAssembly word;
    for (const auto& t : tokens) add_token(t.text, t.p, word, words);
    flush_word(word, words);
    return words;
}

TEST(WhisperWordAssembly, TokensBecomeWords) {
    struct Case {
        const char* name;
        std::vector<Token> tokens;
        std::vector<WordConfidence> want;
    };
    // In the first case "Hello," gets (1.0 + 0.5) / 2 = 0.75. Skipped control tokens must leave
    // the mean alone: with their 0.1 counted, "yes" would fall below 1.0.
    const Case cases[] = {
        {"words start at a leading space; punctuation stays attached",
         {{" Hello", 1.0f}, {",", 0.5f}, {" world", 0.25f}, {".", 0.75f}},
         {{"Hello,", 0.75f}, {"world.", 0.5f}}},
        {"sub-word tokens join", {{" Kub", 0.5f}, {"ern", 1.0f}, {"etes", 0.0f}}, {{"Kubernetes", 0.5f}}},
        {"engine control tokens are skipped",
         {{"[_BEG_]", 0.1f}, {" yes", 1.0f}, {"<|endoftext|>", 0.1f}, {" [_TT_150]", 0.1f}},
         {{"yes", 1.0f}}},
        {"a single-space token ends the word and starts one trimmed later",
         {{" one", 1.0f}, {" ", 0.5f}, {"two", 0.5f}},
         {{"one", 1.0f}, {"two", 0.5f}}},
        {"a lone '[' is not a control token", {{" [", 1.0f}, {"Music", 1.0f}, {"]", 1.0f}}, {{"[Music]", 1.0f}}},
        {"'<|' alone is not a control token", {{" <|", 0.5f}}, {{"<|", 0.5f}}},
        {"empty tokens are skipped", {{"", 0.0f}, {" a", 1.0f}}, {{"a", 1.0f}}},
        {"nothing but white space gives no words", {{" ", 0.5f}, {"  ", 0.5f}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assemble(c.tokens), c.want);
    }
}

TEST(WhisperWordAssembly, FlushEmptiesTheWordEvenWhenNothingIsAppended) {
    std::vector<WordConfidence> words;
    // A leftover 0.5 would otherwise count towards the next word's mean.
    WordUnderAssembly blank{"  ", {0.5f}};
    flush_word(blank, words);
    EXPECT_TRUE(words.empty());
    EXPECT_TRUE(blank.text.empty());
    EXPECT_TRUE(blank.probabilities.empty());

    // With no probabilities there is nothing to divide by, so the confidence is 0 and not NaN.
    WordUnderAssembly no_probabilities{"word", {}};
    flush_word(no_probabilities, words);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], (WordConfidence{"word", 0.0f}));
}

TEST(WhisperWordAssembly, AnnotationsAreStrippedFromText) {
    struct Case {
        const char* name;
        std::string raw;
        std::string want;
    };
    // Depth is counted, so the inner "]" does not end the outer bracket. If the stray ")" took it
    // to -1, the next "(" would only bring it back to 0 and "c" would show.
    const Case cases[] = {
        {"parenthesis, asterisks and music", " Hello (coughs) world *laughs* \u266A", "Hello world"},
        {"all four music symbols", "\u2669a\u266A b\u266B\u266C", "a b"},
        {"only a bracketed annotation", " [BLANK_AUDIO]", ""},
        {"nested brackets", "a [b [c] d] e", "a e"},
        {"unbalanced closer is dropped and depth stays at zero", "a ) b (c) d", "a b d"},
        {"unmatched asterisk hides the rest", "keep *this and the rest", "keep"},
        {"white space collapsed", "  one\t two \n three  ", "one two three"},
        {"punctuation kept", " Hello, world.", "Hello, world."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_annotations(c.raw), c.want);
    }
}

}  // namespace
