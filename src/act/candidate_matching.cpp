#include "act/candidate_matching.h"

#include <algorithm>

#include "act/label_similarity.h"

namespace voice_act {
namespace {

// Scores are ratios of small integers held in doubles: 1.0 - 0.95 comes out a hair above 0.05, so
// the window is widened by far less than any real difference between two scores.
constexpr double SCORE_EPSILON = 1e-9;

}  // namespace

CandidateMatch match_candidates(std::string_view query, std::span<const ActionableTarget> targets,
                                double threshold) {
    const std::u32string folded_query = fold_for_comparison(query);
    std::vector<ScoredTarget> kept;
    for (const auto& t : targets) {
        const std::u32string folded_label = fold_for_comparison(t.label);
        // The distance is at least the difference in length, so no score can exceed
        // shorter / longer: a label far longer or shorter than the query is out without computing
        // the distance. Same division as the score itself, so the test never drops a kept target.
        const std::size_t shorter = std::min(folded_query.size(), folded_label.size());
        const std::size_t longer = std::max(folded_query.size(), folded_label.size());
        if (longer > 0 && static_cast<double>(shorter) / static_cast<double>(longer) < threshold) continue;
        const double score = folded_similarity(folded_query, folded_label);
        if (score >= threshold) kept.push_back({t, score});
    }
    if (kept.empty()) return {CandidateMatch::NoMatch{}};
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ScoredTarget& a, const ScoredTarget& b) { return a.score > b.score; });
    const double best = kept.front().score;
    std::erase_if(kept, [&](const ScoredTarget& s) { return best - s.score > NEAR_TIE_WINDOW + SCORE_EPSILON; });
    if (kept.size() == 1) return {CandidateMatch::Unique{std::move(kept.front())}};
    return {CandidateMatch::NearTied{std::move(kept)}};
}

}  // namespace voice_act
