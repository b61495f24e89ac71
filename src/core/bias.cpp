#include "core/bias.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/utf8.h"
#include "core/edit_distance.h"
#include "core/metaphone.h"

namespace voice_core {
namespace {

// Everything about a candidate term that does not depend on the window, computed once per call
// rather than once per window: with hundreds of terms and a long transcript this is most of the
// work.
struct Candidate {
    const std::string* text = nullptr;
    float weight = 1.0f;
    std::size_t word_count = 1;
    MetaphoneCode keys;
    std::u32string lowered;
    std::size_t allowance = 1;
};

std::size_t count_pieces(std::string_view text) {
    std::size_t pieces = 0;
    bool in_piece = false;
    for (const char32_t cp : quillet::utf8::decode(text)) {
        const bool space = quillet::utf8::is_whitespace(cp);
        if (!space && !in_piece) ++pieces;
        in_piece = !space;
    }
    return std::max<std::size_t>(pieces, 1);
}

std::size_t allowance_for(std::string_view text, float ratio) {
    const float chars = static_cast<float>(quillet::utf8::length(text));
    // std::round rounds halves away from zero, as the allowance requires.
    const float rounded = std::round(ratio * chars);
    if (!(rounded >= 1.0f)) return 1;  // also catches a NaN ratio
    return static_cast<std::size_t>(rounded);
}

Candidate make_candidate(const std::string& text, float weight, float ratio) {
    Candidate c;
    c.text = &text;
    c.weight = weight;
    c.word_count = count_pieces(text);
    c.keys = double_metaphone(text);
    c.lowered = lower_chars(text);
    c.allowance = allowance_for(text, ratio);
    return c;
}

std::vector<Candidate> build_candidates(const BiasContext& context, const BiasConfig& config) {
    std::vector<Candidate> out;
    out.reserve(context.terms.size() + context.extra_phrases.size());
    for (const BiasTerm& term : context.terms) {
        out.push_back(make_candidate(term.text, term.weight, config.max_distance_ratio));
    }
    for (const std::string& phrase : context.extra_phrases) {
        const bool already_a_term = std::any_of(context.terms.begin(), context.terms.end(),
                                                [&](const BiasTerm& t) { return t.text == phrase; });
        if (!already_a_term) out.push_back(make_candidate(phrase, kExtraPhraseWeight, config.max_distance_ratio));
    }
    return out;
}

// Candidates reachable from a window by (word count, key). A window can only ever match a
// candidate that shares one of its non-empty keys and has its word count, so looking those up
// replaces a scan of every candidate for every window. The found indices are re-sorted so that
// ties still go to the candidate listed first.
class CandidateIndex {
public:
    CandidateIndex(const std::vector<Candidate>& candidates, std::size_t max_words) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Candidate& c = candidates[i];
            if (c.word_count > max_words) continue;
            add(c.word_count, c.keys.primary, i);
            if (c.keys.alternate != c.keys.primary) add(c.word_count, c.keys.alternate, i);
        }
    }

    // Indices of candidates with `word_count` words sharing a key with `keys`, ascending.
    void find(std::size_t word_count, const MetaphoneCode& keys, std::vector<std::size_t>& out) const {
        out.clear();
        lookup(word_count, keys.primary, out);
        if (keys.alternate != keys.primary) lookup(word_count, keys.alternate, out);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

private:
    static std::string slot(std::size_t word_count, const std::string& key) {
        return std::to_string(word_count) + ':' + key;
    }
    void add(std::size_t word_count, const std::string& key, std::size_t index) {
        if (key.empty()) return;  // an empty key matches nothing
        map_[slot(word_count, key)].push_back(index);
    }
    void lookup(std::size_t word_count, const std::string& key, std::vector<std::size_t>& out) const {
        if (key.empty()) return;
        const auto it = map_.find(slot(word_count, key));
        if (it != map_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }

    std::unordered_map<std::string, std::vector<std::size_t>> map_;
};

struct Best {
    std::size_t candidate = 0;
    std::size_t distance = 0;
};

}  // namespace

std::vector<Correction> correct_spans(std::span<const WordSpan> words, const BiasContext& context,
                                      const BiasConfig& config) {
    std::vector<Correction> corrections;
    if (words.empty()) return corrections;
    const std::vector<Candidate> candidates = build_candidates(context, config);
    if (candidates.empty()) return corrections;
    const CandidateIndex index(candidates, config.max_span_words);

    // Each word's lower-cased characters, joined per window below instead of re-decoded.
    std::vector<std::u32string> lowered_words;
    lowered_words.reserve(words.size());
    for (const WordSpan& w : words) lowered_words.push_back(lower_chars(w.text));

    const std::size_t n = words.size();
    std::vector<std::size_t> found;
    std::string window_text;
    std::u32string window_lowered;
    std::size_t j = 0;
    while (j < n) {
        const std::size_t longest = std::min(config.max_span_words, n - j);
        std::optional<Best> best;
        std::size_t best_len = 0;
        for (std::size_t v = longest; v >= 1 && !best; --v) {
            // A shorter window never displaces a longer one, so the first length with any
            // acceptable candidate settles this position.
            float most_confident = words[j].confidence;
            for (std::size_t w = j + 1; w < j + v; ++w) most_confident = std::max(most_confident, words[w].confidence);
            if (!(most_confident < config.confidence_threshold)) continue;

            window_text.clear();
            window_lowered.clear();
            for (std::size_t w = j; w < j + v; ++w) {
                if (w > j) {
                    window_text += ' ';
                    window_lowered += U' ';
                }
                window_text += words[w].text;
                window_lowered += lowered_words[w];
            }
            index.find(v, double_metaphone(window_text), found);
            for (const std::size_t ci : found) {
                const Candidate& c = candidates[ci];
                const std::size_t distance = damerau_levenshtein_chars(window_lowered, c.lowered);
                if (distance > c.allowance) continue;
                if (!best || distance < best->distance ||
                    (distance == best->distance && c.weight > candidates[best->candidate].weight)) {
                    best = Best{ci, distance};
                }
            }
            if (best) best_len = v;
        }
        if (best) {
            const std::string& text = *candidates[best->candidate].text;
            corrections.push_back(Correction{text, text, j, best_len});
            j += best_len;
        } else {
            ++j;
        }
    }
    return corrections;
}

std::vector<std::string> apply_corrections(std::span<const WordSpan> words,
                                           std::span<const Correction> corrections) {
    std::vector<Correction> ordered(corrections.begin(), corrections.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Correction& a, const Correction& b) { return a.start < b.start; });

    std::vector<std::string> out;
    out.reserve(words.size());
    std::size_t i = 0;
    for (const Correction& c : ordered) {
        // Corrections from correct_spans never overlap or run past the end; any that do (from
        // another caller) must not make us re-emit or skip words twice, so they are ignored.
        if (c.start < i || c.start >= words.size()) continue;
        for (; i < c.start; ++i) out.push_back(words[i].text);
        out.push_back(c.replacement);
        i += std::min(std::max<std::size_t>(c.word_count, 1), words.size() - i);
    }
    for (; i < words.size(); ++i) out.push_back(words[i].text);
    return out;
}

}  // namespace voice_core
