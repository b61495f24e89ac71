// No utterance, however long or strange, may crash the grammar or take long.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "intent/grammar.h"

namespace voice_intent {
namespace {

TEST(IntentRobustness, LongAndOddUtterancesFinishQuickly) {
    std::string many_words;
    // Ten bytes and two words per round: 100,000 bytes and 20,000 words, with a known app name at
    // every other word.
    for (int i = 0; i < 10000; ++i) many_words += "slack and ";
    std::string long_word(100000, 'a');
    std::string random_bytes;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) random_bytes.push_back(static_cast<char>(rng() & 0xFF));

    // The explicit length 12 keeps the zero byte and the text after it; without it the string
    // would end after "open ". The last input mixes an emoji with an encoded surrogate and an
    // overlong sequence, both invalid UTF-8.
    const std::vector<std::string> inputs = {
        "open " + many_words,
        "close all " + many_words + " windows",
        "close all " + many_words,
        "click " + long_word,
        "set volume to " + long_word + " percent",
        random_bytes,
        std::string(100000, ' '),
        std::string(100000, '.'),
        std::string("open \0 Slack", 12),
        "open \xf0\x9f\x98\x80 \xed\xa0\x80 \xc0\xaf Slack",
    };
    CommandContext context{{"Slack", long_word}, {long_word}, {"x"}};
    const auto start = std::chrono::steady_clock::now();
    for (const auto& in : inputs) {
        auto r = match_utterance(in, context);
        (void)r;
    }
    // The limit covers all inputs together, not each one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A very long app name still matches exactly.
    auto r = match_utterance("open " + long_word, context);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->schema_id, "app.open");
}

}  // namespace
}  // namespace voice_intent
