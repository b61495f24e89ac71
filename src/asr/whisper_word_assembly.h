// Turning the engine's tokens into words with confidences, and its raw text into clean text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/asr.h"

namespace voice_asr_whisper {

// A word being assembled from tokens: its text so far and each token's probability.
struct WordUnderAssembly {
    std::string text;
    std::vector<float> probabilities;
};

// Moves a finished word into `words`: its trimmed text with the mean of its tokens'
// probabilities (0 if none). Nothing is appended when only white space was collected. The word
// is emptied either way.
void flush_word(WordUnderAssembly& word, std::vector<voice_core::WordConfidence>& words);

// True for tokens that are engine control markers rather than speech: "[_BEG_]" style names and
// "<|endoftext|>" style specials. `trimmed` has no surrounding white space.
bool is_control_token(std::string_view trimmed);

// Adds one engine token to the words under assembly. A token whose text starts with a space
// begins a new word, so punctuation stays attached to the word it follows ("world.").
void add_token(std::string_view token_text, float probability, WordUnderAssembly& word,
               std::vector<voice_core::WordConfidence>& words);

// Removes what the engine writes for non-speech: anything inside (...), [...] or *...*, and the
// music symbols U+2669..U+266C; then collapses white space to single spaces. Unbalanced closers
// are dropped; an unmatched "*" hides the rest of the text.
std::string strip_annotations(std::string_view raw);

}  // namespace voice_asr_whisper
