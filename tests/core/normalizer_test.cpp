/*
 * Checks how recognised words become the final text, along a path chosen by the kind of
 * application. Ordinary applications get literal rules first, then corrections towards known
 * terms, then joining with punctuation and a capital first letter. Terminals and code editors get
 * neither rules nor corrections; there a trailing mark and an unwanted capital are undone instead.
 * The Ai kind only has its white space tidied. Tests of the text alone go through normalized(),
 * while those that care about corrections call normalize() directly.
 */
#include "core/normalizer.h"

#include <gtest/gtest.h>

namespace {

using voice_core::AppKind;
using voice_core::BiasConfig;
using voice_core::BiasContext;
using voice_core::BiasTerm;
using voice_core::LiteralRule;
using voice_core::WordConfidence;

// Confident words, so bias layer 2 stays out of the way unless a case asks for it.
std::vector<WordConfidence> words(std::initializer_list<const char*> texts, float confidence = 0.95f) {
    std::vector<WordConfidence> out;
    for (const char* t : texts) out.push_back({t, confidence});
    return out;
}

BiasContext context_for(AppKind kind, std::vector<BiasTerm> terms = {}) {
    return BiasContext{std::move(terms), {}, kind};
}

// Drops the corrections, so a test using it can't tell a rewrite by a rule from one by the bias
// layer. A caller that passes its own rules replaces the built-in ones and must include them
// itself if it needs them.
std::string normalized(const std::vector<WordConfidence>& w, const BiasContext& context,
                       const std::vector<LiteralRule>& rules = voice_core::default_literal_rules()) {
    return voice_core::normalize(w, context, rules, BiasConfig{}).text;
}

TEST(Normalizer, DefaultLiteralRules) {
    const auto rules = voice_core::default_literal_rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], LiteralRule({"cursor", "dot", "ai"}, "cursor.ai"));
    EXPECT_EQ(rules[1], LiteralRule({"dot", "com"}, ".com"));
}

TEST(Normalizer, ModesByAppKind) {
    using voice_core::NormalizeMode;
    struct Case {
        AppKind kind;
        NormalizeMode want;
    };
    const Case cases[] = {
        {AppKind::General, NormalizeMode::Full},    {AppKind::Browser, NormalizeMode::Full},
        {AppKind::Messaging, NormalizeMode::Full},  {AppKind::Email, NormalizeMode::Full},
        {AppKind::Unknown, NormalizeMode::Full},    {AppKind::Terminal, NormalizeMode::RawCommandCleanup},
        {AppKind::Code, NormalizeMode::RawCommandCleanup}, {AppKind::Ai, NormalizeMode::Raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(voice_core::app_kind_name(c.kind)));
        EXPECT_EQ(voice_core::normalize_mode(c.kind), c.want);
    }
}

TEST(Normalizer, FullMode) {
    struct Case {
        const char* name;
        std::vector<WordConfidence> words;
        std::string want;
    };
    const Case cases[] = {
        {"rule matches without regard to case; only the first character is raised",
         words({"cursor", "dot", "AI"}), "Cursor.ai"},
        {"dot com attaches without a space", words({"visit", "example", "dot", "com"}), "Visit example.com"},
        {"a word with a full stop attached does not match a rule word", words({"cursor", "dot", "ai."}),
         "Cursor dot ai."},
        {"lone comma attaches to the word before", words({"hello", ",", "world"}), "Hello, world"},
        {"every attaching mark", words({"a", "!", "b", "?", "c", ":", "d", ";", "e", ".", "f"}), "A! b? c: d; e. f"},
        {"other punctuation gets a space", words({"a", "-", "b", "(c)"}), "A - b (c)"},
        {"empty word list", {}, ""},
        {"never lower-cases and never adds a full stop", words({"NASA", "said", "HELLO"}), "NASA said HELLO"},
        {"white space inside and around words collapses", words({"  hello ", "\t", "big\u00a0 world "}),
         "Hello big world"},
        {"capital is full upper case", words({"\u00dfen", "x"}), "SSen x"},
        {"first character only when it is punctuation", words({",", "hi"}), ", hi"},
        {"non-ASCII first letter", words({"\u00e9t\u00e9"}), "\u00c9t\u00e9"},
        {"rule at the very end", words({"go", "to", "dot", "com"}), "Go to.com"},
        {"an overlapping shorter rule is not reached inside a longer match", words({"cursor", "dot", "ai", "dot", "com"}),
         "Cursor.ai.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalized(c.words, context_for(AppKind::General)), c.want);
    }
}

TEST(Normalizer, FullModeRunsBiasLayer) {
    const auto ctx = context_for(AppKind::Email, {{"Kubernetes", 1.0f}});
    // Only "cubernetes" at 0.42 is below the threshold of 0.8, and its index 2 is what the
    // correction reports. The full stop arrives as a word of its own and is attached to the
    // replacement.
    const std::vector<WordConfidence> heard = {{"deploy", 0.9f}, {"to", 0.95f}, {"cubernetes", 0.42f}, {".", 0.9f}};
    const auto result = voice_core::normalize(heard, ctx, voice_core::default_literal_rules(), BiasConfig{});
    EXPECT_EQ(result.text, "Deploy to Kubernetes.");
    ASSERT_EQ(result.corrections.size(), 1u);
    EXPECT_EQ(result.corrections[0], (voice_core::Correction{"Kubernetes", "Kubernetes", 2, 1}));

    // Literal replacements carry full confidence, so bias layer 2 never rewrites them.
    const auto rule_ctx = context_for(AppKind::General, {{"Cursor dot AI", 1.0f}});
    // At 0.1 the words would also qualify for the three-word term, so the empty list of
    // corrections shows that the rules ran first.
    const auto ruled = voice_core::normalize(words({"cursor", "dot", "ai"}, 0.1f), rule_ctx,
                                             voice_core::default_literal_rules(), BiasConfig{});
    EXPECT_EQ(ruled.text, "Cursor.ai");
    EXPECT_TRUE(ruled.corrections.empty());
}

TEST(Normalizer, RuleOrder) {
    struct Case {
        const char* name;
        std::vector<LiteralRule> dictionary;
        std::vector<WordConfidence> words;
        std::string want;
    };
    const Case cases[] = {
        {"dictionary rule as long as a built-in is tried after it", {LiteralRule({"dot", "com"}, " DOTCOM")},
         words({"a", "dot", "com"}), "A.com"},
        {"longer dictionary rule is tried before both", {LiteralRule({"x", "dot", "com"}, "X-COM")},
         words({"x", "dot", "com"}), "X-COM"},
        {"dictionary rules of one length keep their order",
         {LiteralRule({"new", "line"}, "first"), LiteralRule({"new", "line"}, "second")}, words({"new", "line"}),
         "First"},
        {"replacement spaces collapse", {LiteralRule({"big", "gap"}, "  a   b  ")}, words({"big", "gap", "c"}),
         "A b c"},
        {"empty pattern is ignored", {LiteralRule({}, "never")}, words({"ok"}), "Ok"},
        {"match needs same byte length", {LiteralRule({"caf\u00e9"}, "X")}, words({"CAF\u00c9"}), "CAF\u00c9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LiteralRule> rules = voice_core::default_literal_rules();
        // The dictionary goes behind the built-in rules; in front of them it would win the ties of
        // equal length.
        rules.insert(rules.end(), c.dictionary.begin(), c.dictionary.end());
        EXPECT_EQ(normalized(c.words, context_for(AppKind::General), rules), c.want);
    }
}

TEST(Normalizer, TerminalCleanup) {
    struct Case {
        const char* name;
        std::vector<WordConfidence> words;
        std::vector<BiasTerm> terms;
        std::string want;
    };
    const Case cases[] = {
        {"final full stop and capital undone", words({"Git", "status."}), {}, "git status"},
        {"ellipsis kept", words({"cd", "..."}), {}, "cd ..."},
        {"lone full stop gives empty text", words({"."}), {}, ""},
        {"user term keeps its capital", words({"Kubernetes", "logs"}), {{"Kubernetes", 1.0f}}, "Kubernetes logs"},
        {"without the term the capital goes", words({"Kubernetes", "logs"}), {}, "kubernetes logs"},
        {"a piece of a multi-word term counts", words({"Visual", "studio"}), {{"visual Studio Code", 1.0f}},
         "Visual studio"},
        {"lone I kept", words({"I", "think"}), {}, "I think"},
        {"question mark after exclamation kept", words({"Wow", "really!?"}), {}, "wow really!?"},
        {"mark after a digit removed", words({"Run", "42."}), {}, "run 42"},
        {"mark after a non-ASCII letter removed", words({"Caf\u00e9."}), {}, "caf\u00e9"},
        {"only the last word loses its mark", words({"Yes,", "no."}), {}, "yes, no"},
        {"no literal rules or corrections", words({"cursor", "dot", "ai"}, 0.1f), {{"Cursor dot AI", 1.0f}},
         "cursor dot ai"},
        {"non-ASCII capital lowered", words({"\u00c9cho"}), {}, "\u00e9cho"},
        {"full lower-case of the first character", words({"\u0130stanbul"}), {}, "i\u0307stanbul"},
        {"lower-case first word untouched", words({"ls", "-la"}), {}, "ls -la"},
        {"white-space words dropped", words({" ", "Ls", "  "}), {}, "ls"},
        {"empty word list", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalized(c.words, context_for(AppKind::Terminal, c.terms)), c.want);
        // Same expectation as for Terminal, since both kinds share one mode and must not drift
        // apart.
        EXPECT_EQ(normalized(c.words, context_for(AppKind::Code, c.terms)), c.want);
    }
}

TEST(Normalizer, AiIsRaw) {
    struct Case {
        const char* name;
        std::vector<WordConfidence> words;
        std::string want;
    };
    const Case cases[] = {
        {"passes through unchanged", words({"Explain", "this."}), "Explain this."},
        {"no literal rules", words({"cursor", "dot", "ai"}), "cursor dot ai"},
        {"no bias correction", words({"cubernetes"}, 0.1f), "cubernetes"},
        {"trims and drops empty words", words({" a ", "", "b"}), "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The term, the rules and the 0.1 confidence would change "cubernetes" and "cursor dot ai"
        // in full mode, so unchanged text shows that both steps are skipped.
        const auto result = voice_core::normalize(c.words, context_for(AppKind::Ai, {{"Kubernetes", 1.0f}}),
                                                  voice_core::default_literal_rules(), BiasConfig{});
        EXPECT_EQ(result.text, c.want);
        EXPECT_TRUE(result.corrections.empty());
    }
}

}  // namespace
