/*
 * Checks which targets match_candidates picks for a query at a threshold of 0.5. Each result is
 * rendered as a short string, so one table can compare the kind of outcome, the ids, their order
 * and the score at once.
 */
#include "act/candidate_matching.h"

#include <gtest/gtest.h>

namespace voice_act {
namespace {

ActionableTarget button(std::string id, std::string label) { return {std::move(id), std::move(label)}; }

// "none", "unique el-0 1.00", "tied el-0 el-1"
std::string describe(const CandidateMatch& m) {
    if (std::holds_alternative<CandidateMatch::NoMatch>(m.value)) return "none";
    if (auto* u = std::get_if<CandidateMatch::Unique>(&m.value)) {
        // Two decimals keep rounding noise in the score out of the expected text.
        char score[16];
        std::snprintf(score, sizeof score, "%.2f", u->best.score);
        return "unique " + u->best.target.id + " " + score;
    }
    std::string out = "tied";
    // Candidates are written in the order received, so a wrong sort fails the comparison.
    for (const auto& c : std::get<CandidateMatch::NearTied>(m.value).candidates) out += " " + c.target.id;
    return out;
}

TEST(ActMatchCandidates, UniqueTiedOrNone) {
    struct Case {
        const char* name;
        const char* query;
        std::vector<ActionableTarget> targets;
        const char* want;
    };
    // Scores are one minus the edits over the longer length. "Sand" gets 1 - 1/4 = 0.75 against
    // "send", too far below 1.00 to tie. One wrong letter in twenty gives 0.95, exactly 0.05 below
    // the best, and still ties. "seXX" and "abcd" reach 1 - 2/4 = 0.50 and count, while "abcde"
    // gets 1 - 3/5 = 0.40 and does not.
    const Case cases[] = {
        {"Send beats Sand outside the window", "send", {button("el-0", "Send"), button("el-1", "Sand")},
         "unique el-0 1.00"},
        {"best need not come first", "send", {button("el-0", "Sand"), button("el-1", "Send")}, "unique el-1 1.00"},
        {"combining mark ties", "submit", {button("el-0", "Submit"), button("el-1", "Submit\u0301")},
         "tied el-0 el-1"},
        {"ties keep list order", "send", {button("el-2", "Send"), button("el-0", "SEND"), button("el-1", "send")},
         "tied el-2 el-0 el-1"},
        {"sorted best first", "abcdefghijklmnopqrst",
         {button("el-0", "abcdefghijklmnopqrsX"), button("el-1", "abcdefghijklmnopqrst")}, "tied el-1 el-0"},
        {"a window of exactly 0.05 is a tie", "abcdefghijklmnopqrst",
         {button("el-0", "abcdefghijklmnopqrst"), button("el-1", "abcdefghijklmnopqrsX")}, "tied el-0 el-1"},
        {"below the threshold", "send", {button("el-0", "Print"), button("el-1", "Cancel")}, "none"},
        {"exactly the threshold counts", "send", {button("el-0", "seXX")}, "unique el-0 0.50"},
        {"no targets", "send", {}, "none"},
        {"half the length can still reach the threshold", "ab", {button("el-0", "abcd")}, "unique el-0 0.50"},
        {"less than half the length cannot", "ab", {button("el-0", "abcde")}, "none"},
        {"empty query against an empty label", "", {button("el-0", " "), button("el-1", "x")}, "unique el-0 1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(match_candidates(c.query, c.targets, 0.5)), c.want);
    }
}

}  // namespace
}  // namespace voice_act
