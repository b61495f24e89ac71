// The heaviest text-core path: a long transcript in which every word is a correction candidate,
// against a large user dictionary. Full mode runs literal rules, bias layer 2 and joining.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/edit_distance.h"
#include "core/metaphone.h"
#include "core/normalizer.h"

namespace {

// Pronounceable made-up words, so that keys are varied and some windows do reach the edit
// distance step.
std::string made_up_word(std::mt19937& rng) {
    static const char* const kSyllables[] = {"ku", "ber", "ne", "tes", "cur", "sor", "smi", "th", "do", "ka",
                                             "lo", "ri", "pa", "zen", "mox", "tri", "vel", "qua", "sha", "gno"};
    const std::size_t count = 1 + rng() % 3;
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += kSyllables[rng() % std::size(kSyllables)];
    return out;
}

void BM_NormalizeLowConfidenceTranscript(benchmark::State& state) {
    std::mt19937 rng(7);
    std::vector<voice_core::WordConfidence> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back({made_up_word(rng), 0.3f + static_cast<float>(rng() % 40) / 100.0f});
    }
    voice_core::BiasContext context;
    context.app_kind = voice_core::AppKind::General;
    for (int i = 0; i < 500; ++i) {
        std::string term = made_up_word(rng);
        // A quarter of the dictionary is multi-word, like product names.
        for (int extra = (i % 4 == 0) + (i % 16 == 0); extra > 0; --extra) {
            term.push_back(' ');
            term.append(made_up_word(rng));
        }
        term[0] = static_cast<char>(term[0] - 'a' + 'A');
        context.terms.push_back({term, 1.0f});
    }
    const auto rules = voice_core::default_literal_rules();
    std::size_t corrections = 0;
    for (auto _ : state) {
        auto result = voice_core::normalize(words, context, rules, voice_core::BiasConfig{});
        corrections = result.corrections.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["corrections"] = static_cast<double>(corrections);
}
BENCHMARK(BM_NormalizeLowConfidenceTranscript)->Unit(benchmark::kMillisecond);

void BM_DoubleMetaphone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(voice_core::double_metaphone("Cursor dot AI"));
}
BENCHMARK(BM_DoubleMetaphone);

void BM_DamerauLevenshteinCi(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(voice_core::damerau_levenshtein_ci("cursor dot ay", "Cursor dot AI"));
}
BENCHMARK(BM_DamerauLevenshteinCi);

}  // namespace
