// Arbitrary bytes through the command grammar and the label similarity and destructive-label code:
// none of them may crash, hang or break their own invariants on any input, valid UTF-8 or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "act/destructive_label.h"
#include "act/label_similarity.h"
#include "intent/grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the utterance (and the query), the rest a comma-separated list of names
    // used as apps, labels and shortcuts alike, so that slots do resolve now and then.
    const auto newline = input.find('\n');
    const std::string_view utterance = input.substr(0, newline);
    const std::string_view rest = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    voice_intent::CommandContext context;
    std::size_t start = 0;
    while (start <= rest.size() && !rest.empty()) {
        const auto comma = rest.find(',', start);
        const auto piece = rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        context.known_apps.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    context.known_elements = context.known_apps;
    context.known_shortcuts = context.known_apps;

    auto match = voice_intent::match_utterance(utterance, context);
    if (match) {
        if (match->confidence != 1.0f || match->stage != voice_intent::MatchStage::Grammar) std::abort();
    } else if (match.error() == voice_intent::RejectReason::Ambiguous) {
        std::abort();  // the grammar never says ambiguous
    }

    const double forward = voice_act::label_similarity(utterance, rest);
    const double backward = voice_act::label_similarity(rest, utterance);
    if (!(forward >= 0.0 && forward <= 1.0) || forward != backward) std::abort();
    if (voice_act::label_similarity(utterance, utterance) != 1.0) std::abort();
    (void)voice_act::is_destructive_label(utterance);
    (void)voice_act::is_destructive_label(rest);
    return 0;
}
