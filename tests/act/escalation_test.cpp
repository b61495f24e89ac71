/*
 * Checks how the facts about a bound target move an action away from its base tier. The schema
 * table supplies the base tier and the role to look for, and effective_tier combines that tier
 * with the target's label, its quit mark and its approval. Hand-made schemas cover T3, which no
 * entry of the table uses.
 */
#include "act/escalation.h"

#include <gtest/gtest.h>

namespace voice_act {
namespace {

// For ids expected to be registered; an unknown one is tested through find_action_schema directly,
// which returns null.
const ActionSchema& schema(std::string_view id) {
    const ActionSchema* s = find_action_schema(id);
    EXPECT_NE(s, nullptr) << id;
    return *s;
}

TEST(ActEffectiveTier, Rules) {
    struct Case {
        const char* name;
        const char* action;
        std::optional<BoundTargetFacts> target;
        Tier want;
    };
    // The facts are, in order, label, quit mark and approval. The quit mark lifts app.quit from T1
    // to T2 but leaves app.open alone. Approval lowers shortcut.run from T2 to T1 but does not
    // help a click on Delete. A destructive label raises the ui actions here, while an application
    // that happens to be called Delete still opens at T1.
    const Case cases[] = {
        {"base tier without target", "win.maximize", std::nullopt, Tier::T0},
        {"open stays T1", "app.open", BoundTargetFacts{"Slack"}, Tier::T1},
        {"quit escalates when marked", "app.quit", BoundTargetFacts{"Xcode", true}, Tier::T2},
        {"quit stays T1 otherwise", "app.quit", BoundTargetFacts{"Xcode", false}, Tier::T1},
        {"open ignores the quit mark", "app.open", BoundTargetFacts{"Xcode", true}, Tier::T1},
        {"click on Play escalates", "ui.click", BoundTargetFacts{"Play"}, Tier::T2},
        {"click on Delete escalates", "ui.click", BoundTargetFacts{"Delete"}, Tier::T2},
        {"toggle on Empty Trash escalates", "ui.toggle_checkbox", BoundTargetFacts{"Empty Trash"}, Tier::T2},
        {"focus on a destructive label escalates", "ui.focus_field", BoundTargetFacts{"Send"}, Tier::T2},
        {"click on Save stays T1", "ui.click", BoundTargetFacts{"Save"}, Tier::T1},
        {"destructive app name does not matter", "app.open", BoundTargetFacts{"Delete"}, Tier::T1},
        {"approved shortcut lowered", "shortcut.run", BoundTargetFacts{"Backup", false, true}, Tier::T1},
        {"other shortcut stays T2", "shortcut.run", BoundTargetFacts{"Backup", false, false}, Tier::T2},
        {"approval only lowers shortcuts", "ui.click", BoundTargetFacts{"Delete", false, true}, Tier::T2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(effective_tier(schema(c.action), c.target), c.want);
    }
}

TEST(ActEffectiveTier, T3IsNeverLowered) {
    // A destructive label and a quit mark lead to T2 elsewhere, so a rule that assigned T2 instead
    // of keeping the higher tier would show up here as a drop from T3.
    const ActionSchema never{"ui.never", SlotKind::Target, Tier::T3, ElementRole::Button};
    EXPECT_EQ(effective_tier(never, BoundTargetFacts{"Delete"}), Tier::T3);
    const ActionSchema quit_never{"app.quit", SlotKind::App, Tier::T3, ElementRole::App};
    EXPECT_EQ(effective_tier(quit_never, BoundTargetFacts{"Xcode", true}), Tier::T3);
}

TEST(ActActionSchemas, Table) {
    const auto all = action_schemas();
    // Adding or removing an action means changing this count.
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(find_action_schema("nope"), nullptr);
    EXPECT_EQ(schema("shortcut.run").base_tier, Tier::T2);
    EXPECT_EQ(schema("shortcut.run").lookup, ElementRole::Shortcut);
    // Focusing a field searches among buttons, not among elements with the Field role.
    EXPECT_EQ(schema("ui.focus_field").lookup, ElementRole::Button);
    EXPECT_EQ(schema("ui.toggle_checkbox").lookup, ElementRole::Button);
    // No lookup role means the action binds without a target, even though it concerns an
    // application.
    EXPECT_EQ(schema("app.close_all_windows").lookup, std::nullopt);
    EXPECT_EQ(schema("text.delete_selection").base_tier, Tier::T1);
    for (const auto& a : all) EXPECT_NE(a.base_tier, Tier::T3) << a.id;
}

}  // namespace
}  // namespace voice_act
