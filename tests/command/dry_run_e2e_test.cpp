// The built program run as a user would: the whole report compared byte for byte.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using testing_support::quillet_binary;
using testing_support::run_process;

// Texts that frame a report. CLOSING begins with its own line break, so a gate text ending in one
// newline is followed by an empty line before the banner. The expected output of a rejected
// command has no CLOSING at all.
const char* const OPENING = "=== DRY RUN -- no application, window, or OS state will be changed ===\n";
const char* const CLOSING = "\n=== dry run complete -- no application, window, or OS state was changed ===\n";
const char* const MATCH_HEAD = "stage 1 (grammar) : MATCHED\n";
const char* const EXECUTE_AND_ANNOUNCE =
    "gate decision: EXECUTE_AND_ANNOUNCE (T1 -- disruptive-but-recoverable)\n"
    "  [dry run -- no Authorized token was minted, nothing was executed]\n";
const char* const REQUIRE_CONFIRM =
    "gate decision: REQUIRE_CONFIRM (T2 -- consequential)\n"
    "  a real run would show a HUD confirm prompt (\"say yes / no\") and default-deny after 5s with no response -- "
    "NOTHING EXECUTED.\n";
// The complete rest of a rejected report: it follows inputs() directly, with no resolve() or gate
// section after it.
const char* const REJECTED_NOT_A_COMMAND =
    "stage 1 (grammar) : REJECTED -- reason = not-a-command\n\n"
    "result: REJECTED. Nothing was matched, nothing was resolved, nothing was executed.\n";

// Builds the report's start, up to the empty line before stage 1. The arguments are pasted in as
// printed, so callers pass quotes, brackets and escapes themselves, and an empty list is "[]";
// that way the cases pin the program's quoting as well.
std::string inputs(const char* utterance, const char* apps, const char* labels, const char* shortcuts) {
    return std::string(OPENING) + "utterance : " + utterance + "\nknown_apps      : " + apps +
           "\nknown_elements  : " + labels + "\nknown_shortcuts : " + shortcuts + "\n\n";
}

std::string matched(const char* schema) {
    return std::string(MATCH_HEAD) + "  schema_id  : " + schema + "\n  match stage: Grammar\n  confidence : 1.00\n\n";
}

// id and label come in their printed optional form, Some("app-0") or None, because a window action
// binds without a target. secure=false is fixed: the names given on the command line carry no
// secure mark.
std::string bound(const char* id, const char* label, const char* tier) {
    return std::string("resolve()  : BOUND\n  target     : id=") + id + " label=" + label +
           " secure=false\n  effective tier: " + tier + "\n\n";
}

TEST(CommandDryRunBinary, ReportsByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string want;
    };
    // Numbers in the ids are positions in the cleaned list. " Slack , ,Mail" splits into three
    // pieces, the blank one is dropped, and Mail becomes app-1 rather than app-2. A repeated
    // --apps adds to the list instead of replacing it: "A,B" and then "C" print as ["A", "B",
    // "C"]. With labels Send and Sent, "click send" binds el-0 as the closer match; two labels
    // Send leave nothing to choose by, so the report stops at PENDING.
    const Case cases[] = {
        {"open Slack binds app-0 at T1",
         {"command", "open Slack", "--apps", "Slack,Mail"},
         inputs(R"("open Slack")", R"(["Slack", "Mail"])", "[]", "[]") + matched("app.open") +
             bound(R"(Some("app-0"))", R"(Some("Slack"))", "T1") + EXECUTE_AND_ANNOUNCE + CLOSING},
        {"unknown app is rejected, no closing banner",
         {"command", "open Photoshop", "--apps", "Slack"},
         inputs(R"("open Photoshop")", R"(["Slack"])", "[]", "[]") + REJECTED_NOT_A_COMMAND},
        {"shortcut asks for confirmation",
         {"command", "run shortcut backup", "--shortcuts", "Backup"},
         inputs(R"("run shortcut backup")", "[]", "[]", R"(["Backup"])") + matched("shortcut.run") +
             bound(R"(Some("sc-0"))", R"(Some("Backup"))", "T2") + REQUIRE_CONFIRM + CLOSING},
        {"destructive label rises to T2",
         {"command", "click delete", "--labels", "Delete,Cancel"},
         inputs(R"("click delete")", "[]", R"(["Delete", "Cancel"])", "[]") + matched("ui.click") +
             bound(R"(Some("el-0"))", R"(Some("Delete"))", "T2") + REQUIRE_CONFIRM + CLOSING},
        {"Send beats Sent",
         {"command", "click send", "--labels", "Send,Sent"},
         inputs(R"("click send")", "[]", R"(["Send", "Sent"])", "[]") + matched("ui.click") +
             bound(R"(Some("el-0"))", R"(Some("Send"))", "T2") + REQUIRE_CONFIRM + CLOSING},
        {"two Sends need a pick",
         {"command", "click send", "--labels", "Send,Send"},
         inputs(R"("click send")", "[]", R"(["Send", "Send"])", "[]") + matched("ui.click") +
             "resolve()  : NEEDS DISAMBIGUATION (2 near-tied candidates)\n"
             "  - \"Send\"  role=Button  id=el-0\n"
             "  - \"Send\"  role=Button  id=el-1\n\n"
             "gate decision: PENDING (HUD would list exactly these candidates and wait for a pick) -- NOTHING "
             "EXECUTED.\n" +
             CLOSING},
        {"click submit without labels", {"command", "click submit"},
         inputs(R"("click submit")", "[]", "[]", "[]") + REJECTED_NOT_A_COMMAND},
        {"click submit with only Cancel", {"command", "click submit", "--labels", "Cancel"},
         inputs(R"("click submit")", "[]", R"(["Cancel"])", "[]") + REJECTED_NOT_A_COMMAND},
        {"list pieces trimmed and empty ones dropped",
         {"command", "open Mail", "--apps", " Slack , ,Mail"},
         inputs(R"("open Mail")", R"(["Slack", "Mail"])", "[]", "[]") + matched("app.open") +
             bound(R"(Some("app-1"))", R"(Some("Mail"))", "T1") + EXECUTE_AND_ANNOUNCE + CLOSING},
        {"window action needs no target",
         {"command", "maximize this window"},
         inputs(R"("maximize this window")", "[]", "[]", "[]") + matched("win.maximize") +
             bound("None", "None", "T0") +
             "gate decision: EXECUTE (T0 auto-execute, or a T2 confirmed within the timeout)\n"
             "  [dry run -- no Authorized token was minted, nothing was executed]\n" +
             CLOSING},
        {"quotes in the utterance are escaped",
         {"command", "say \"hi\"", "--apps", "A,B", "--apps", "C"},
         inputs(R"("say \"hi\"")", R"(["A", "B", "C"])", "[]", "[]") + REJECTED_NOT_A_COMMAND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {quillet_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_process(argv);
        // A rejected or pending command is still a completed dry run, so it exits with 0 like a
        // bound one; a usage error gives 2, as the next test shows. EXPECT rather than ASSERT lets
        // a failing case still show its output and leaves the later cases running.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.want);
        EXPECT_EQ(r.err, "");
    }
}

// --apps takes Slack as its value, so no utterance is left. The empty standard output shows that
// the arguments are checked before the opening banner is printed.
TEST(CommandDryRunBinary, MissingUtteranceIsAUsageError) {
    const auto r = run_process({quillet_binary(), "command", "--apps", "Slack"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
}

}  // namespace
