#include "core/normalizer.h"

#include <algorithm>
#include <string_view>

#include <utf8proc.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/full_case.h"

namespace voice_core {
namespace {

namespace utf8 = quillet::utf8;

// Same byte length, ASCII letters without regard to case, every other byte exactly. Deliberately
// not Unicode-aware: patterns are spoken ASCII words, and "ai." must not match "ai".
bool ascii_ci_equal(std::string_view a, std::string_view b) { return quillet::ascii::equal_ignore_case(a, b); }

bool is_attaching_punctuation(char32_t cp) {
    return cp == '!' || cp == ',' || cp == '.' || cp == ':' || cp == ';' || cp == '?';
}

std::string join_trimmed(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        const std::string_view t = utf8::trim(item);
        if (t.empty()) continue;
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

// Replaces the first character of `text` by `map(first)`.
template <class Map>
std::string map_first_char(std::string_view text, Map map) {
    const std::vector<char32_t> cps = utf8::decode(text);
    if (cps.empty()) return std::string(text);
    std::vector<char32_t> out;
    const std::u32string first = map(cps[0]);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), cps.begin() + 1, cps.end());
    return utf8::encode(out);
}

std::vector<WordSpan> apply_literal_rules(std::span<const WordConfidence> words,
                                          std::span<const LiteralRule> rules) {
    // Longest patterns first; a stable sort of pointers keeps equally long rules in list order, so
    // built-in rules precede dictionary rules of the same length without copying any rule.
    std::vector<const LiteralRule*> ordered;
    ordered.reserve(rules.size());
    for (const LiteralRule& rule : rules) {
        if (!rule.pattern.empty()) ordered.push_back(&rule);  // an empty pattern would never advance
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const LiteralRule* a, const LiteralRule* b) {
        return a->pattern.size() > b->pattern.size();
    });

    std::vector<WordSpan> spans;
    spans.reserve(words.size());
    std::size_t i = 0;
    while (i < words.size()) {
        const LiteralRule* matched = nullptr;
        for (const LiteralRule* rule : ordered) {
            if (rule->pattern.size() > words.size() - i) continue;
            bool all = true;
            for (std::size_t k = 0; k < rule->pattern.size() && all; ++k) {
                all = ascii_ci_equal(rule->pattern[k], words[i + k].word);
            }
            if (all) {
                matched = rule;
                break;
            }
        }
        if (matched) {
            spans.push_back(WordSpan{matched->replacement, 1.0f});
            i += matched->pattern.size();
        } else {
            spans.push_back(WordSpan{words[i].word, words[i].confidence});
            ++i;
        }
    }
    return spans;
}

NormalizeResult normalize_full(std::span<const WordConfidence> words, const BiasContext& context,
                               std::span<const LiteralRule> rules, const BiasConfig& config) {
    NormalizeResult result;
    const std::vector<WordSpan> spans = apply_literal_rules(words, rules);
    result.corrections = correct_spans(spans, context, config);
    const std::vector<std::string> items = apply_corrections(spans, result.corrections);

    std::string joined;
    for (const std::string& item : items) {
        const std::string_view t = utf8::trim(item);
        if (t.empty()) continue;
        // The marks are all ASCII, and no byte of a multi-byte character is ASCII.
        const bool attaches = is_attaching_punctuation(static_cast<unsigned char>(t.front()));
        if (!attaches && !joined.empty()) joined += ' ';
        joined += t;
    }
    result.text = map_first_char(utf8::collapse_whitespace(joined), full_upper);
    return result;
}

bool is_upper_letter(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return true;
    if (cp > 0x10FFFF) return false;
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_LU;
}

// Whether `word` is a piece of one of the user's terms, so its capital is the user's, not the
// recogniser's sentence capital.
bool is_term_piece(std::string_view word, const BiasContext& context) {
    for (const BiasTerm& term : context.terms) {
        std::string piece;
        for (const char32_t cp : utf8::decode(term.text)) {
            if (!utf8::is_whitespace(cp)) {
                piece += utf8::encode(cp);
                continue;
            }
            if (!piece.empty() && ascii_ci_equal(piece, word)) return true;
            piece.clear();
        }
        if (!piece.empty() && ascii_ci_equal(piece, word)) return true;
    }
    return false;
}

NormalizeResult normalize_raw(std::span<const WordConfidence> words, const BiasContext& context,
                              bool command_cleanup) {
    std::vector<std::string> kept;
    kept.reserve(words.size());
    for (const WordConfidence& w : words) {
        const std::string_view t = utf8::trim(w.word);
        if (!t.empty()) kept.emplace_back(t);
    }
    if (command_cleanup && !kept.empty()) {
        // The recogniser writes sentences; a shell command does not end in a full stop. Only a
        // mark right after a letter or digit is the recogniser's: "..." or "?!" was meant.
        std::string& last = kept.back();
        const std::vector<char32_t> cps = utf8::decode(last);
        if (is_attaching_punctuation(cps.back())) {
            if (cps.size() == 1) {
                last.clear();
            } else if (utf8::is_alphanumeric(cps[cps.size() - 2])) {
                last.pop_back();  // the mark is one ASCII byte
            }
        }
        std::string& first = kept.front();
        const std::vector<char32_t> first_cps = utf8::decode(first);
        if (!first_cps.empty() && is_upper_letter(first_cps[0]) && first != "I" && !is_term_piece(first, context)) {
            first = map_first_char(first, full_lower);
        }
    }
    return NormalizeResult{join_trimmed(kept), {}};
}

}  // namespace

std::vector<LiteralRule> default_literal_rules() {
    return {
        LiteralRule({"cursor", "dot", "ai"}, "cursor.ai"),
        LiteralRule({"dot", "com"}, ".com"),
    };
}

NormalizeMode normalize_mode(AppKind kind) {
    switch (kind) {
        case AppKind::Terminal:
        case AppKind::Code:
            return NormalizeMode::RawCommandCleanup;
        case AppKind::Ai:
            return NormalizeMode::Raw;
        case AppKind::General:
        case AppKind::Browser:
        case AppKind::Messaging:
        case AppKind::Email:
        case AppKind::Unknown:
            break;
    }
    return NormalizeMode::Full;
}

NormalizeResult normalize(std::span<const WordConfidence> words, const BiasContext& context,
                          std::span<const LiteralRule> rules, const BiasConfig& config) {
    switch (normalize_mode(context.app_kind)) {
        case NormalizeMode::Raw:
            return normalize_raw(words, context, false);
        case NormalizeMode::RawCommandCleanup:
            return normalize_raw(words, context, true);
        case NormalizeMode::Full:
            break;
    }
    return normalize_full(words, context, rules, config);
}

}  // namespace voice_core
