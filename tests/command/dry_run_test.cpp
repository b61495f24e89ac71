/*
 * Checks the dry run from inside the process, one step at a time: clean_list() tidies the typed
 * names, build_actionable_map() turns three name lists into targets with ids, and dry_run() writes
 * the report for one utterance into a stream. The report cases go through stages(), which checks
 * the return value and cuts off the part that echoes the inputs. What is left is compared as whole
 * text, so a changed space or line break fails the case.
 */
#include "app/command/dry_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace command {
namespace {

TEST(CommandDryRun, CleanList) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> want;
    };
    // Trimming covers Unicode white space, here U+00A0 and U+3000, and happens before the
    // emptiness check, so a lone tab vanishes. Order and duplicates must survive because ids are
    // numbered by position and two equal labels are a real choice for the user.
    const Case cases[] = {
        {"spaces around, empty pieces dropped", {" Slack ", " ", "", "Mail"}, {"Slack", "Mail"}},
        {"unicode white space trimmed", {"\u00a0Notes\u3000", "\t"}, {"Notes"}},
        {"inner spaces kept", {"  Visual  Studio Code "}, {"Visual  Studio Code"}},
        {"order and duplicates kept", {"b", "a", "b"}, {"b", "a", "b"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_list(c.pieces), c.want);
    }
}

// Numbering restarts for each list while the map keeps the order apps, labels, shortcuts: Send is
// the third entry but has the id el-0.
TEST(CommandDryRun, ActionableMapFromTheThreeLists) {
    const auto map = build_actionable_map({"Slack", "Mail"}, {"Send"}, {"Backup", "Deploy"});
    struct Want {
        const char* id;
        const char* label;
        voice_act::ElementRole role;
    };
    const Want want[] = {
        {"app-0", "Slack", voice_act::ElementRole::App},     {"app-1", "Mail", voice_act::ElementRole::App},
        {"el-0", "Send", voice_act::ElementRole::Button},     {"sc-0", "Backup", voice_act::ElementRole::Shortcut},
        {"sc-1", "Deploy", voice_act::ElementRole::Shortcut},
    };
    // Must stop here on a mismatch, since the loop uses the map's size to index want.
    ASSERT_EQ(map.size(), std::size(want));
    for (std::size_t i = 0; i < map.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map[i].id, want[i].id);
        EXPECT_EQ(map[i].label, want[i].label);
        EXPECT_EQ(map[i].role, want[i].role);
        EXPECT_FALSE(map[i].secure);
        EXPECT_FALSE(map[i].escalate_on_quit);
    }
}

// The lines between the inputs and the closing banner.
std::string stages(const cli::CommandArgs& args) {
    std::ostringstream out;
    // dry_run() returns true for a rejected utterance too. EXPECT is needed here because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(dry_run(args, out));
    const std::string text = out.str();
    const std::string start = "known_shortcuts : ";
    // The search finds the line break ending the known_shortcuts line; adding 2 steps over it and
    // over the empty line after it, so the result starts at "stage 1".
    auto from = text.find('\n', text.find(start)) + 2;
    return text.substr(from);
}

TEST(CommandDryRun, StagesForMoreUtterances) {
    struct Case {
        const char* name;
        cli::CommandArgs args;
        const char* want;
    };
    const Case cases[] = {
        {"unsupported rejection", {"open", {}, {}, {}},
         "stage 1 (grammar) : REJECTED -- reason = unsupported\n\n"
         "result: REJECTED. Nothing was matched, nothing was resolved, nothing was executed.\n"},
        {"close all windows binds without a target",
         {"close all Safari windows", {"Safari"}, {}, {}},
         "stage 1 (grammar) : MATCHED\n  schema_id  : app.close_all_windows\n  match stage: Grammar\n"
         "  confidence : 1.00\n\nresolve()  : BOUND\n  target     : id=None label=None secure=false\n"
         "  effective tier: T1\n\ngate decision: EXECUTE_AND_ANNOUNCE (T1 -- disruptive-but-recoverable)\n"
         "  [dry run -- no Authorized token was minted, nothing was executed]\n\n"
         "=== dry run complete -- no application, window, or OS state was changed ===\n"},
        {"Play escalates", {"press Play", {}, {"Play"}, {}},
         "stage 1 (grammar) : MATCHED\n  schema_id  : ui.click\n  match stage: Grammar\n  confidence : 1.00\n\n"
         "resolve()  : BOUND\n  target     : id=Some(\"el-0\") label=Some(\"Play\") secure=false\n"
         "  effective tier: T2\n\ngate decision: REQUIRE_CONFIRM (T2 -- consequential)\n"
         "  a real run would show a HUD confirm prompt (\"say yes / no\") and default-deny after 5s with no "
         "response -- NOTHING EXECUTED.\n\n"
         "=== dry run complete -- no application, window, or OS state was changed ===\n"},
        {"look-alike labels need a pick", {"click submit", {}, {"Submit", "Submit\u0301"}, {}},
         "stage 1 (grammar) : MATCHED\n  schema_id  : ui.click\n  match stage: Grammar\n  confidence : 1.00\n\n"
         "resolve()  : NEEDS DISAMBIGUATION (2 near-tied candidates)\n"
         "  - \"Submit\"  role=Button  id=el-0\n  - \"Submit\\u{301}\"  role=Button  id=el-1\n\n"
         "gate decision: PENDING (HUD would list exactly these candidates and wait for a pick) -- NOTHING "
         "EXECUTED.\n\n=== dry run complete -- no application, window, or OS state was changed ===\n"},
        {"app names are matched among apps only", {"open Slack", {"Slack"}, {"Slack"}, {}},
         "stage 1 (grammar) : MATCHED\n  schema_id  : app.open\n  match stage: Grammar\n  confidence : 1.00\n\n"
         "resolve()  : BOUND\n  target     : id=Some(\"app-0\") label=Some(\"Slack\") secure=false\n"
         "  effective tier: T1\n\ngate decision: EXECUTE_AND_ANNOUNCE (T1 -- disruptive-but-recoverable)\n"
         "  [dry run -- no Authorized token was minted, nothing was executed]\n\n"
         "=== dry run complete -- no application, window, or OS state was changed ===\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stages(c.args), c.want);
    }
}

}  // namespace
}  // namespace command
