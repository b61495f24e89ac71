/*
 * Builds words with confidences out of engine tokens and cleans up raw engine text. add_token
 * collects text and probabilities in a WordUnderAssembly owned by the caller, and a token with a
 * leading space makes it call flush_word for the word before. The last word has no such successor,
 * so the caller must call flush_word once more after the final token. strip_annotations stands
 * apart from that path and works on a whole text.
 */
#include "asr/whisper_word_assembly.h"

#include "base/utf8.h"

namespace voice_asr_whisper {

namespace utf8 = quillet::utf8;

void flush_word(WordUnderAssembly& word, std::vector<voice_core::WordConfidence>& words) {
    const std::string_view trimmed = utf8::trim(word.text);
    if (!trimmed.empty()) {
        float sum = 0.0f;
        for (float p : word.probabilities) sum += p;
        const float mean = word.probabilities.empty() ? 0.0f : sum / static_cast<float>(word.probabilities.size());
        words.push_back({std::string(trimmed), mean});
    }
    word.text.clear();
    word.probabilities.clear();
}

bool is_control_token(std::string_view trimmed) {
    if (trimmed.empty()) return false;
    // One character cannot be both brackets, so a lone "[" is not taken for a marker and no length
    // check is needed.
    if (trimmed.front() == '[' && trimmed.back() == ']') return true;
    return trimmed.size() >= 2 && trimmed.starts_with("<|") && trimmed.ends_with("|>");
}

void add_token(std::string_view token_text, float probability, WordUnderAssembly& word,
               std::vector<voice_core::WordConfidence>& words) {
    if (token_text.empty() || is_control_token(utf8::trim(token_text))) return;
    // Tests the untrimmed text, as the leading space is the only word boundary: " wor", "ld", "."
    // stay together and flush as "world.".
    if (token_text.front() == ' ' && !word.text.empty()) flush_word(word, words);
    word.text += token_text;
    word.probabilities.push_back(probability);
}

std::string strip_annotations(std::string_view raw) {
    int paren_depth = 0;
    int bracket_depth = 0;
    bool in_asterisks = false;
    std::vector<char32_t> kept;
    for (char32_t c : utf8::decode(utf8::trim(raw))) {
        switch (c) {
            case U'(': ++paren_depth; continue;
            // Stopping at zero matters: a negative depth would never equal 0 below and would hide
            // text after a stray closer.
            case U')': if (paren_depth > 0) --paren_depth; continue;
            case U'[': ++bracket_depth; continue;
            case U']': if (bracket_depth > 0) --bracket_depth; continue;
            case U'*': in_asterisks = !in_asterisks; continue;
            default: break;
        }
        if (c >= 0x2669 && c <= 0x266C) continue;
        if (paren_depth == 0 && bracket_depth == 0 && !in_asterisks) kept.push_back(c);
    }
    return utf8::collapse_whitespace(utf8::encode(kept));
}

}  // namespace voice_asr_whisper
