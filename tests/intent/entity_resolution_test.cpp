/*
 * Checks how a spoken name is matched against a list of known names. The normal form is pinned
 * first, then a table of texts is resolved against one shared list, through the free function and
 * through NormalizedNames, and both must give the wanted answer.
 */
#include "intent/entity_resolution.h"

#include <gtest/gtest.h>

namespace voice_intent {
namespace {

TEST(IntentEntityResolution, NormalizeForResolution) {
    EXPECT_EQ(normalize_for_resolution("  Visual   Studio\tCODE "), "visual studio code");
    // U+00A0 and U+2003 count as white space like plain blanks: the first is trimmed, the second
    // becomes one ordinary space.
    EXPECT_EQ(normalize_for_resolution("\u00a0Ärger\u2003App"), "ärger app");
    EXPECT_EQ(normalize_for_resolution(""), "");
    EXPECT_EQ(normalize_for_resolution(" \n "), "");
}

TEST(IntentEntityResolution, ResolvesIn) {
    // The double space in the second name is deliberate: "visual studio CODE" matches only if the
    // list is normalized as well as the text.
    const std::vector<std::string> names = {"Slack", "Visual Studio  Code", "app", "Zoom App"};
    struct Case {
        const char* name;
        EntityKind kind;
        const char* text;
        bool want;
    };
    const Case cases[] = {
        {"exact", EntityKind::AppRef, "Slack", true},
        {"case and spacing ignored", EntityKind::AppRef, "visual studio CODE", true},
        {"app suffix names the app", EntityKind::AppRef, "slack app", true},
        {"app suffix, any case", EntityKind::AppRef, "Slack  APP", true},
        {"app suffix only for apps", EntityKind::ElementRef, "slack app", false},
        {"app suffix only for shortcuts too", EntityKind::ShortcutName, "slack app", false},
        {"suffix needs its space", EntityKind::AppRef, "slackapp", false},
        {"a name that is itself app", EntityKind::AppRef, "app", true},
        {"a name ending in app", EntityKind::AppRef, "zoom app", true},
        {"unknown", EntityKind::AppRef, "Photoshop", false},
        {"prefix is not enough", EntityKind::AppRef, "Slack and then Mail", false},
        {"empty", EntityKind::AppRef, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolves_in(c.kind, c.text, names), c.want);
        EXPECT_EQ(NormalizedNames(names).resolves(c.kind, c.text), c.want);
    }
}

}  // namespace
}  // namespace voice_intent
