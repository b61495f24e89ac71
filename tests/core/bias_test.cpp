/*
 * Checks how words heard with low confidence are replaced by known terms that sound alike. Fixed
 * tables state the outcome of correct_spans as short strings, and a second table feeds hand-made
 * corrections to apply_corrections. The last test compares correct_spans with a slow, direct
 * version of the scan on generated input, which reaches combinations the tables don't list. That
 * direct version is thus a second statement of the rules: a change to windows, tie-breaks or
 * thresholds has to be made in both places, or the comparison fails.
 */
#include "core/bias.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>

#include "base/utf8.h"
#include "core/edit_distance.h"
#include "core/metaphone.h"

namespace {

using voice_core::BiasConfig;
using voice_core::BiasContext;
using voice_core::BiasTerm;
using voice_core::Correction;
using voice_core::WordSpan;

std::vector<WordSpan> spans(std::initializer_list<std::pair<const char*, float>> words) {
    std::vector<WordSpan> out;
    for (const auto& [text, confidence] : words) out.push_back(WordSpan{text, confidence});
    return out;
}

// "text@start+count" per correction, so a table can state the whole outcome in one string.
std::string describe(const std::vector<Correction>& corrections) {
    std::string out;
    for (const auto& c : corrections) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't be
        // used in a function that returns a string. The check is needed here as the text below
        // shows only the replacement.
        EXPECT_EQ(c.replacement, c.term);
        if (!out.empty()) out += ", ";
        out += c.replacement + "@" + std::to_string(c.start) + "+" + std::to_string(c.word_count);
    }
    return out;
}

TEST(BiasLayer, WorkedExamples) {
    const BiasContext kubernetes{{{"Kubernetes", 1.0f}}, {}, voice_core::AppKind::General};
    // One edit, c for K with case ignored, separates the two spellings, both have the key KPRNTS,
    // and 0.42 is under the threshold of 0.8.
    const auto corrections = voice_core::correct_spans(spans({{"cubernetes", 0.42f}}), kubernetes, BiasConfig{});
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0], (Correction{"Kubernetes", "Kubernetes", 0, 1}));

    // Joined, "cooper netties" keys like the term, but a two-word window is never compared with a
    // one-word term, and each word alone keys to something else.
    EXPECT_TRUE(voice_core::correct_spans(spans({{"cooper", 0.42f}, {"netties", 0.42f}}), kubernetes, BiasConfig{})
                    .empty());
}

TEST(BiasLayer, Corrections) {
    struct Case {
        const char* name;
        std::vector<WordSpan> words;
        std::vector<BiasTerm> terms;
        std::vector<std::string> extra;
        std::string want;
    };
    // A term replaces a window when the two share a non-empty sound key, have the same number of
    // words and lie within the edit allowance. "smeth" is one edit from both Smith and Smyth, so
    // weight decides, then list order; "smith" is zero edits from Smith, which beats Smyth even at
    // weight 9. "kapernatos" shares its key with Kubernetes but needs four substitutions, which is
    // over the allowance, while the two of "cubernetis" are not.
    const Case cases[] = {
        {"low confidence near miss is corrected", spans({{"cubernetis", 0.5f}}), {{"Kubernetes", 1.0f}}, {},
         "Kubernetes@0+1"},
        {"confident word is kept", spans({{"cubernetis", 0.9f}}), {{"Kubernetes", 1.0f}}, {}, ""},
        {"confidence exactly at the threshold is kept", spans({{"cubernetes", 0.8f}}), {{"Kubernetes", 1.0f}}, {}, ""},
        {"every word confident: nothing, whatever the terms",
         spans({{"cubernetes", 0.8f}, {"cooper", 0.95f}, {"smith", 1.0f}}),
         {{"Kubernetes", 1.0f}, {"Cooper", 1.0f}, {"Smith", 1.0f}}, {}, ""},
        {"punctuation and digits never match (empty keys)", spans({{"42", 0.1f}, {",", 0.1f}, {"...", 0.1f}}),
         {{"42", 1.0f}, {",", 1.0f}}, {}, ""},
        {"no candidates", spans({{"cubernetes", 0.1f}}), {}, {}, ""},
        {"keys match but too far apart", spans({{"kapernatos", 0.1f}}), {{"Kubernetes", 1.0f}}, {}, ""},
        {"equal distance: higher weight wins", spans({{"smeth", 0.3f}}), {{"Smith", 1.0f}, {"Smyth", 2.0f}}, {},
         "Smyth@0+1"},
        {"full tie: earlier term wins", spans({{"smeth", 0.3f}}), {{"Smith", 1.0f}, {"Smyth", 1.0f}}, {},
         "Smith@0+1"},
        {"full tie, other order", spans({{"smeth", 0.3f}}), {{"Smyth", 1.0f}, {"Smith", 1.0f}}, {}, "Smyth@0+1"},
        {"smaller distance beats higher weight", spans({{"smith", 0.3f}}), {{"Smyth", 9.0f}, {"Smith", 1.0f}}, {},
         "Smith@0+1"},
        {"one-character term has an allowance of 1", spans({{"k", 0.3f}}), {{"Q", 1.0f}}, {}, "Q@0+1"},
        {"two-word term needs a two-word window", spans({{"newyork", 0.3f}}), {{"New York", 1.0f}}, {}, ""},
        {"two-word term on a two-word window", spans({{"new", 0.3f}, {"yorc", 0.3f}}), {{"New York", 1.0f}}, {},
         "New York@0+2"},
        {"four-word term on a four-word window", spans({{"a", 0.3f}, {"b", 0.3f}, {"c", 0.3f}, {"d", 0.3f}}),
         {{"a b c d", 1.0f}}, {}, "a b c d@0+4"},
        {"four-word term never on one word", spans({{"abcd", 0.3f}}), {{"a b c d", 1.0f}}, {}, ""},
        {"the longest matching window wins over a shorter one",
         spans({{"cursor", 0.3f}, {"dot", 0.3f}, {"ay", 0.3f}, {"now", 0.3f}}),
         {{"Kursor", 1.0f}, {"Cursor dot AI", 1.0f}}, {}, "Cursor dot AI@0+3"},
        {"a confident word inside the run limits the window",
         spans({{"cursor", 0.3f}, {"dot", 0.9f}, {"ay", 0.3f}}), {{"Kursor", 1.0f}, {"Cursor dot AI", 1.0f}}, {},
         "Kursor@0+1"},
        {"scan continues after a correction",
         spans({{"cubernetes", 0.4f}, {"and", 0.4f}, {"smeth", 0.4f}, {"cubernetis", 0.4f}}),
         {{"Kubernetes", 1.0f}, {"Smith", 1.0f}}, {}, "Kubernetes@0+1, Smith@2+1, Kubernetes@3+1"},
        {"a correct word heard with low confidence still counts", spans({{"Kubernetes", 0.3f}}),
         {{"Kubernetes", 1.0f}}, {}, "Kubernetes@0+1"},
        {"extra phrase equal to a term is not added again", spans({{"kubernetes", 0.3f}}),
         {{"Kubernetes", 0.2f}, {"KUBERNETES", 0.3f}}, {"Kubernetes"}, "KUBERNETES@0+1"},
        {"extra phrase differing in case joins at weight 0.5", spans({{"kubernetes", 0.3f}}),
         {{"Kubernetes", 0.2f}, {"KUBERNETES", 0.3f}}, {"kubernetes"}, "kubernetes@0+1"},
        {"term weight above 0.5 beats an extra phrase", spans({{"kubernetes", 0.3f}}), {{"Kubernetes", 0.6f}},
         {"kubernetes"}, "Kubernetes@0+1"},
        {"extra phrases alone are candidates", spans({{"smeth", 0.3f}}), {}, {"Smith"}, "Smith@0+1"},
        {"empty word list", {}, {{"Kubernetes", 1.0f}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Extra phrases become candidates at weight 0.5 unless a term has the identical text. With
        // terms at 0.2 and 0.3, a second "Kubernetes" at 0.5 would have won; that KUBERNETES wins
        // at 0.3 shows it was dropped.
        const BiasContext context{c.terms, c.extra, voice_core::AppKind::General};
        EXPECT_EQ(describe(voice_core::correct_spans(c.words, context, BiasConfig{})), c.want);
    }
}

TEST(BiasLayer, ApplyCorrections) {
    struct Case {
        const char* name;
        std::vector<WordSpan> words;
        std::vector<Correction> corrections;
        std::vector<std::string> want;
    };
    const auto words = spans({{"a", 0.1f}, {"b", 0.1f}, {"c", 0.1f}, {"d", 0.1f}});
    // Start and count refer to the original words, so a replacement that merges words doesn't
    // shift the ones after it. In the overlap case AB takes words 0 and 1, which leaves BC,
    // starting at 1, inside used ground. Start 4 is one past the last of four words.
    const Case cases[] = {
        {"no corrections: word texts unchanged", words, {}, {"a", "b", "c", "d"}},
        {"multi-word replacement is one entry", words, {{"X Y", "X Y", 1, 2}}, {"a", "X Y", "d"}},
        {"corrections are taken in start order", words, {{"D", "D", 3, 1}, {"A", "A", 0, 1}}, {"A", "b", "c", "D"}},
        {"a word count of 0 still replaces one word", words, {{"B", "B", 1, 0}}, {"a", "B", "c", "d"}},
        {"a count past the end stops at the end", words, {{"Z", "Z", 2, 9}}, {"a", "b", "Z"}},
        {"overlapping correction is ignored", words, {{"AB", "AB", 0, 2}, {"BC", "BC", 1, 2}}, {"AB", "c", "d"}},
        {"correction past the end is ignored", words, {{"Q", "Q", 4, 1}}, {"a", "b", "c", "d"}},
        {"empty word list", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_core::apply_corrections(c.words, c.corrections), c.want);
    }
}

// The scan exactly as described, recomputing every candidate's keys for every window. The real
// one precomputes and indexes candidates; both must always agree.
std::vector<Correction> reference_correct_spans(const std::vector<WordSpan>& words, const BiasContext& context,
                                                const BiasConfig& config) {
    std::vector<Correction> out;
    // Candidates keep the order of the terms, with extra phrases after them; as full ties go to
    // the first one found, this order is part of the result.
    std::vector<BiasTerm> candidates = context.terms;
    for (const auto& p : context.extra_phrases) {
        bool dup = false;
        for (const auto& t : context.terms) dup = dup || t.text == p;
        if (!dup) candidates.push_back({p, 0.5f});
    }
    if (words.empty() || candidates.empty()) return out;
    const std::size_t n = words.size();
    std::size_t j = 0;
    while (j < n) {
        std::optional<Correction> best;
        std::size_t best_distance = 0;
        float best_weight = 0;
        // Windows shrink from the longest that fits down to one word. n - j is at least 1 here,
        // and the test v >= 1 ends the loop before the unsigned v could wrap.
        for (std::size_t v = std::min(config.max_span_words, n - j); v >= 1; --v) {
            float most = 0;
            std::string text;
            for (std::size_t w = j; w < j + v; ++w) {
                most = std::max(most, words[w].confidence);
                text += (w > j ? " " : "") + words[w].text;
            }
            // The surest word decides for the whole window: 0.3, 0.9, 0.3 is skipped, and so is a
            // window at exactly the threshold.
            if (most >= config.confidence_threshold) continue;
            const auto wk = voice_core::double_metaphone(text);
            for (const auto& cand : candidates) {
                std::istringstream pieces(cand.text);
                std::size_t count = 0;
                for (std::string piece; pieces >> piece;) ++count;
                // A term with no visible pieces counts as one word. Windows and terms are compared
                // only at equal word counts, so "newyork" doesn't meet "New York".
                if (std::max<std::size_t>(count, 1) != v) continue;
                const auto ck = voice_core::double_metaphone(cand.text);
                // Empty keys are excluded first, otherwise "42" and "," would match through the
                // empty key they share.
                const bool match = (!wk.primary.empty() && (wk.primary == ck.primary || wk.primary == ck.alternate)) ||
                                   (!wk.alternate.empty() && (wk.alternate == ck.primary || wk.alternate == ck.alternate));
                if (!match) continue;
                const std::size_t d = voice_core::damerau_levenshtein_ci(text, cand.text);
                // The allowance grows with the term's length in characters, not bytes, and has a
                // floor of 1, so a one-letter term such as Q can still replace "k".
                const std::size_t allow = std::max<std::size_t>(
                    1, static_cast<std::size_t>(std::round(config.max_distance_ratio *
                                                           static_cast<float>(quillet::utf8::length(cand.text)))));
                if (d > allow) continue;
                // Since v only shrinks, a match from a longer window can't be displaced by a
                // shorter one. Strict comparisons leave full ties with the earlier candidate.
                if (!best || v > best->word_count || (v == best->word_count && d < best_distance) ||
                    (v == best->word_count && d == best_distance && cand.weight > best_weight)) {
                    best = Correction{cand.text, cand.text, j, v};
                    best_distance = d;
                    best_weight = cand.weight;
                }
            }
        }
        if (best) {
            out.push_back(*best);
            // Skipping the replaced words keeps the corrections from overlapping and in ascending
            // start order.
            j += best->word_count;
        } else {
            ++j;
        }
    }
    return out;
}

TEST(BiasLayer, AgreesWithTheDirectScanOnRandomInput) {
    // Words and terms drawn from a small pool of sound-alikes, so that keys collide often and
    // every tie-break gets exercised.
    const std::vector<std::string> pool = {"cubernetes", "kubernetes", "Kubernetes", "cooper", "netties", "smith",
                                           "smyth", "smeth", "cursor", "dot", "ai", "ay", "new", "york", "yorc",
                                           "k", "q", "42", ",", "thomas", "tomas", "church", "kirk"};
    // A fixed seed and a plain remainder give the same rounds on each platform; the standard
    // library's distributions may differ between implementations.
    std::mt19937 rng(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<WordSpan> words;
        const std::size_t n = pick(12);
        for (std::size_t i = 0; i < n; ++i) {
            // Confidences run from 0.0 to 0.9 in tenths, so two values in ten, 0.8 and 0.9,
            // protect the word and its windows.
            words.push_back({pool[pick(pool.size())], static_cast<float>(pick(10)) / 10.0f});
        }
        BiasContext context;
        const std::size_t t = pick(8);
        for (std::size_t i = 0; i < t; ++i) {
            std::string text = pool[pick(pool.size())];
            for (std::size_t extra = pick(3); extra > 0; --extra) text += " " + pool[pick(pool.size())];
            context.terms.push_back({text, static_cast<float>(pick(3))});
        }
        for (std::size_t i = pick(4); i > 0; --i) context.extra_phrases.push_back(pool[pick(pool.size())]);
        EXPECT_EQ(voice_core::correct_spans(words, context, BiasConfig{}),
                  reference_correct_spans(words, context, BiasConfig{}));
    }
}

}  // namespace
