/*
 * Checks how the mock executor resolves an action against a map of targets: to one bound target
 * with its tier, to a list the user must pick from, or to a refusal. The action's schema decides
 * which slot and which role are looked at, the label match finds the candidates, secure ones are
 * kept from being bound, and the bound label then settles the tier. Results are rendered as text
 * for comparison. A last test covers the undo journal that executors share.
 */
#include "act/mock_desktop_executor.h"

#include <gtest/gtest.h>

namespace voice_act {
namespace {

// The struct takes the two flags before the role; the helper moves the role forward so that the
// flags, which differ from false in few cases, can be left out.
ActionableTarget target(std::string id, std::string label, ElementRole role, bool secure = false,
                        bool escalate_on_quit = false) {
    return {std::move(id), std::move(label), secure, escalate_on_quit, role};
}

ActionInstance click(std::string label) { return {"ui.click", {{SlotValue::ElementRef{std::move(label)}}}}; }

// "bound el-0 Send T1", "bound - - T0", "tied el-0 el-1", "refused NotFound"
std::string describe(const Resolution& r) {
    if (auto* b = std::get_if<Resolution::Bound>(&r.value)) {
        // A secure target must not come out bound, and checking it here covers each result that is
        // rendered.
        EXPECT_FALSE(b->secure);
        return "bound " + b->target_id.value_or("-") + " " + b->target_label.value_or("-") + " " +
               std::string(tier_name(b->tier));
    }
    if (auto* t = std::get_if<Resolution::NeedsDisambiguation>(&r.value)) {
        std::string out = "tied";
        for (const auto& c : t->candidates) out += " " + c.id;
        return out;
    }
    // std::get throws if the result is of yet another kind, so a new outcome cannot pass as a
    // refusal.
    return "refused " + std::string(refusal_reason_name(std::get<Resolution::Refused>(r.value).reason));
}

TEST(ActMockExecutor, Resolve) {
    const auto app = ElementRole::App;
    const auto btn = ElementRole::Button;
    const auto sc = ElementRole::Shortcut;
    struct Case {
        const char* name;
        ActionInstance action;
        ActionableMap map;
        const char* want;
    };
    // "Sand" scores 0.75 against "send" and is no rival to Send at 1.00, but a combining mark
    // folds away, so both Submit labels score 1.00 and tie. If one of such a pair is secure, the
    // other is bound; if both are, the answer is SecureContext and not NotFound, as for a single
    // secure match. Role comes before label: a button named Slack is not found by app.open. An
    // action without the slot its schema needs is NotRegistered, and of several fitting slots the
    // first counts, so Mail wins over Slack.
    const Case cases[] = {
        {"open binds the app", {"app.open", {{SlotValue::AppRef{"Slack"}}}},
         {target("app-0", "Slack", app), target("app-1", "Mail", app)}, "bound app-0 Slack T1"},
        {"apps are only looked for among apps", {"app.open", {{SlotValue::AppRef{"Slack"}}}},
         {target("el-0", "Slack", btn)}, "refused NotFound"},
        {"quit of a marked app escalates", {"app.quit", {{SlotValue::AppRef{"Xcode"}}}},
         {target("app-0", "Xcode", app, false, true)}, "bound app-0 Xcode T2"},
        {"Play escalates to T2", click("play"), {target("el-0", "Play", btn)}, "bound el-0 Play T2"},
        {"Send versus Sand", click("send"), {target("el-0", "Send", btn), target("el-1", "Sand", btn)},
         "bound el-0 Send T2"},
        {"Save stays T1", click("save"), {target("el-0", "Save", btn)}, "bound el-0 Save T1"},
        {"Submit with a combining mark needs a pick", click("submit"),
         {target("el-0", "Submit", btn), target("el-1", "Submit\u0301", btn)}, "tied el-0 el-1"},
        {"secure near tie binds the ordinary one", click("submit"),
         {target("el-0", "Submit", btn, true), target("el-1", "Submit", btn)}, "bound el-1 Submit T2"},
        {"two secure near ties refused", click("submit"),
         {target("el-0", "Submit", btn, true), target("el-1", "Submit", btn, true)}, "refused SecureContext"},
        {"unique secure refused", click("password"), {target("el-0", "Password", btn, true)},
         "refused SecureContext"},
        {"below threshold everywhere", click("submit"), {target("el-0", "Cancel", btn)}, "refused NotFound"},
        {"element actions look for buttons only", {"ui.focus_field", {{SlotValue::ElementRef{"Name"}}}},
         {target("f-0", "Name", ElementRole::Field)}, "refused NotFound"},
        {"toggle looks for buttons", {"ui.toggle_checkbox", {{SlotValue::ElementRef{"Name"}}}},
         {target("el-0", "Name", btn)}, "bound el-0 Name T1"},
        {"shortcut not approved is T2", {"shortcut.run", {{SlotValue::ShortcutName{"backup"}}}},
         {target("sc-0", "Backup", sc)}, "bound sc-0 Backup T2"},
        {"close all windows needs no target", {"app.close_all_windows", {{SlotValue::AppRef{"Safari"}}}}, {},
         "bound - - T1"},
        {"no target needed", {"win.maximize", {}}, {}, "bound - - T0"},
        {"text action the grammar never makes", {"text.delete_selection", {}}, {}, "bound - - T1"},
        {"unknown action", {"app.launch_rockets", {}}, {}, "refused NotRegistered"},
        {"missing target slot", {"ui.click", {{SlotValue::AppRef{"Send"}}}}, {target("el-0", "Send", btn)},
         "refused NotRegistered"},
        {"first slot of the needed kind is used", {"app.open", {{SlotValue::Percent{3}}, {SlotValue::AppRef{"Mail"}},
                                                                {SlotValue::AppRef{"Slack"}}}},
         {target("app-0", "Slack", app), target("app-1", "Mail", app)}, "bound app-1 Mail T1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new executor for each case starts with no approved labels, which is why the Backup
        // shortcut is T2 in this table.
        MockDesktopExecutor executor(std::make_shared<UndoJournal>());
        EXPECT_EQ(describe(executor.resolve(c.action, c.map)), c.want);
    }
}

TEST(ActMockExecutor, ApprovedShortcutIsT1) {
    auto journal = std::make_shared<UndoJournal>();
    MockDesktopExecutor executor(journal);
    EXPECT_TRUE(executor.approved_labels().empty());
    // The set is returned by reference, so this changes the executor itself. What is looked up in
    // it is the label of the bound target, "Backup", not the spoken "backup"; that is why
    // replacing the entry with the lower-case form further down brings the shortcut back to T2,
    // although the match still succeeds.
    executor.approved_labels().insert("Backup");
    const ActionableMap map = {target("sc-0", "Backup", ElementRole::Shortcut),
                               target("sc-1", "Deploy", ElementRole::Shortcut)};
    EXPECT_EQ(describe(executor.resolve({"shortcut.run", {{SlotValue::ShortcutName{"backup"}}}}, map)),
              "bound sc-0 Backup T1");
    // Approval belongs to one label, so Deploy keeps its T2 beside an approved Backup.
    EXPECT_EQ(describe(executor.resolve({"shortcut.run", {{SlotValue::ShortcutName{"deploy"}}}}, map)),
              "bound sc-1 Deploy T2");
    // Approval compares labels exactly.
    executor.approved_labels() = {"backup"};
    EXPECT_EQ(describe(executor.resolve({"shortcut.run", {{SlotValue::ShortcutName{"backup"}}}}, map)),
              "bound sc-0 Backup T2");
    // Resolving never executes, so nothing lands in the journal.
    EXPECT_EQ(journal->size(), 0u);
}

TEST(ActMockExecutor, DisambiguationCarriesCandidates) {
    MockDesktopExecutor executor(std::make_shared<UndoJournal>());
    // Both Send buttons score 1.00 for "send"; Sent has one edit in four letters, 0.75, and falls
    // outside the tie window, so it must be missing from the list.
    const ActionableMap map = {target("el-0", "Send", ElementRole::Button), target("el-1", "Send", ElementRole::Button),
                               target("el-2", "Sent", ElementRole::Button)};
    const auto r = executor.resolve(click("send"), map);
    const auto* tied = std::get_if<Resolution::NeedsDisambiguation>(&r.value);
    // Stops the test here if the result is of another kind, before the pointer is used.
    ASSERT_NE(tied, nullptr);
    // Candidates carry id, label and role, in the order of the map.
    EXPECT_EQ(tied->candidates, (std::vector<Candidate>{{"el-0", "Send", ElementRole::Button},
                                                        {"el-1", "Send", ElementRole::Button}}));
}

TEST(ActUndoJournal, SharedBetweenExecutors) {
    auto journal = std::make_shared<UndoJournal>();
    // Both executors and the test hold the same journal, so an entry recorded through one is seen
    // by all three.
    MockDesktopExecutor a(journal), b(journal);
    a.journal()->record({"app.open", "app-0"});
    // An action without a target is recorded with an empty target id.
    b.journal()->record({"win.maximize", std::nullopt});
    EXPECT_EQ(journal->size(), 2u);
    // Entries leave newest first, whichever executor recorded them: the one from b goes, and the
    // one from a remains.
    auto last = journal->pop_last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->action, "win.maximize");
    EXPECT_EQ(a.journal()->entries().size(), 1u);
    journal->pop_last();
    // An empty journal yields an empty optional, so undoing with nothing left is not an error.
    EXPECT_FALSE(journal->pop_last());
}

}  // namespace
}  // namespace voice_act
