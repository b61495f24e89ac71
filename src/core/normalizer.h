// Turns the recogniser's words into the text that is inserted or printed. Prose targets get
// literal rules, bias layer 2, punctuation spacing and a first capital; terminals, code editors
// and AI chat apps get the words back verbatim, because dictated commands and code must survive
// unchanged.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/app_kind.h"
#include "core/asr.h"
#include "core/bias.h"
#include "core/bias_context.h"

namespace voice_core {

// A literal substitution: the spoken words (matched ASCII-case-insensitively, every other byte
// exactly) and the exact text that replaces them.
struct LiteralRule {
    LiteralRule(std::vector<std::string> pattern_words, std::string replacement_text)
        : pattern(std::move(pattern_words)), replacement(std::move(replacement_text)) {}

    std::vector<std::string> pattern;  // at least one word, none holding white space
    std::string replacement;           // may hold spaces and punctuation

    bool operator==(const LiteralRule&) const = default;
};

// "cursor dot ai" -> "cursor.ai", then "dot com" -> ".com". Deliberately nothing else: no spoken
// punctuation and no number formatting.
std::vector<LiteralRule> default_literal_rules();

enum class NormalizeMode {
    Full,                // literal rules, bias layer 2, punctuation spacing, first capital
    RawCommandCleanup,   // verbatim but for the recogniser's sentence capital and final stop
    Raw,                 // verbatim
};

NormalizeMode normalize_mode(AppKind kind);

struct NormalizeResult {
    std::string text;
    std::vector<Correction> corrections;  // what bias layer 2 changed; empty in the raw modes
};

// The mode comes from `context.app_kind`. Rules with an empty pattern are ignored.
NormalizeResult normalize(std::span<const WordConfidence> words, const BiasContext& context,
                          std::span<const LiteralRule> rules, const BiasConfig& config);

}  // namespace voice_core
