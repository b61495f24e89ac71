/*
 * Pins the number and the spelling of eight application kinds, and checks that a name read back
 * gives the same kind.
 */
#include "core/app_kind.h"

#include <gtest/gtest.h>

namespace {

using voice_core::AppKind;

TEST(AppKind, ValuesAndNames) {
    struct Case {
        AppKind kind;
        int value;
        const char* name;
    };
    const Case cases[] = {
        {AppKind::General, 0, "General"}, {AppKind::Browser, 1, "Browser"}, {AppKind::Messaging, 2, "Messaging"},
        {AppKind::Email, 3, "Email"},     {AppKind::Terminal, 4, "Terminal"}, {AppKind::Code, 5, "Code"},
        {AppKind::Ai, 6, "Ai"},           {AppKind::Unknown, 7, "Unknown"},
    };
    static_assert(sizeof(AppKind) == 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(c.kind), c.value);
        EXPECT_EQ(voice_core::app_kind_name(c.kind), c.name);
        EXPECT_EQ(voice_core::app_kind_from_name(c.name), c.kind);
    }
    // Lookup is case-sensitive: "Terminal" is found in the loop above, while "terminal" yields an
    // empty optional and not a fallback such as Unknown.
    EXPECT_EQ(voice_core::app_kind_from_name("terminal"), std::nullopt);
}

}  // namespace
