// One spoken command through the grammar and target resolution, against a desktop of 200 known
// apps and 200 on-screen labels: the work Command Mode does between the end of speech and the gate.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "act/mock_desktop_executor.h"
#include "intent/grammar.h"

namespace {

// Joins the words with single spaces, with none at either end. Each word gets two to four
// two-letter syllables: a remainder of 2 makes length 4, so eight letters.
std::string random_words(std::mt19937& rng, int count) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po", "qu", "xe"};
    std::string out;
    for (int w = 0; w < count; ++w) {
        if (w > 0) out += ' ';
        const int length = 2 + static_cast<int>(rng() % 3);
        for (int s = 0; s < length; ++s) out += syllables[rng() % 12];
    }
    return out;
}

struct Desktop {
    voice_intent::CommandContext context;
    voice_act::ActionableMap map;
};

// The fixed seed gives both benchmarks the same desktop on each run, so timings stay comparable.
Desktop make_desktop() {
    std::mt19937 rng(2024);
    Desktop d;
    for (int i = 0; i < 200; ++i) d.context.known_apps.push_back(random_words(rng, 1 + static_cast<int>(rng() % 3)));
    // One short of 200, because the named label is inserted afterwards. No syllable contains a "d"
    // or an "h", so no generated label can equal that one.
    for (int i = 0; i < 199; ++i)
        d.context.known_elements.push_back(random_words(rng, 1 + static_cast<int>(rng() % 4)));
    // The label the utterance names: eleven words, so that "click" plus the label is twelve.
    d.context.known_elements.insert(d.context.known_elements.begin() + 100,
                                    "Save the current draft to the shared team folder right now");
    for (std::size_t i = 0; i < d.context.known_apps.size(); ++i)
        d.map.push_back({"app-" + std::to_string(i), d.context.known_apps[i], false, false, voice_act::ElementRole::App});
    // Must follow the insertion, so that ids and list positions agree: the named label becomes
    // "el-100" and, behind the 200 apps, sits at map index 300.
    for (std::size_t i = 0; i < d.context.known_elements.size(); ++i)
        d.map.push_back(
            {"el-" + std::to_string(i), d.context.known_elements[i], false, false, voice_act::ElementRole::Button});
    return d;
}

// The desktop and the executor are built before the loop, so an iteration times matching, building
// the action and resolving it.
void BM_CommandMatchAndResolve(benchmark::State& state) {
    const Desktop desktop = make_desktop();
    const std::string utterance = "Click save the current draft to the shared team folder right now.";
    voice_act::MockDesktopExecutor executor(std::make_shared<voice_act::UndoJournal>());
    for (auto _ : state) {
        auto match = voice_intent::match_utterance(utterance, desktop.context);
        // SkipWithError does not leave the loop by itself; without the break, the empty match
        // would be dereferenced below.
        if (!match) {
            state.SkipWithError("utterance did not match");
            break;
        }
        // Carries the grammar's slot over into the action layer's own type. This relies on the
        // first slot being an element reference; std::get throws for another alternative.
        voice_act::ActionInstance action{std::string(match->schema_id),
                                         {{voice_act::SlotValue::ElementRef{
                                             std::get<voice_intent::SlotValue::ElementRef>(match->slots[0].value).text}}}};
        auto resolution = executor.resolve(action, desktop.map);
        // Stops the run unless a target is bound, so the time of a failed resolution is not
        // reported as a result.
        if (!std::holds_alternative<voice_act::Resolution::Bound>(resolution.value)) {
            state.SkipWithError("target did not bind");
            break;
        }
        benchmark::DoNotOptimize(resolution);
    }
}
BENCHMARK(BM_CommandMatchAndResolve)->Unit(benchmark::kMicrosecond);

// The grammar alone, for an utterance that matches nothing (every schema is tried).
void BM_CommandGrammarReject(benchmark::State& state) {
    const Desktop desktop = make_desktop();
    // Shares "the shared team folder" and "right now" with the inserted label, but opens with
    // other words than a command.
    const std::string utterance = "could you maybe open the shared team folder for me right now please";
    for (auto _ : state) {
        auto match = voice_intent::match_utterance(utterance, desktop.context);
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK(BM_CommandGrammarReject)->Unit(benchmark::kMicrosecond);

}  // namespace
