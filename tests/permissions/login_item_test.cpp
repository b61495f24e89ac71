/*
 * Checks how an executable's path decides whether it runs from an application bundle or bare. The
 * decision rests on the layout of the path, and either result carries the path on unchanged. A
 * last test applies the same question to the running test binary.
 */
#include <gtest/gtest.h>

#include "app/permissions/login_item.h"

TEST(LoginItem, BundleContextFollowsTheLayout) {
    struct Case {
        const char* exe;
        bool in_bundle;
    };
    // The match is case-sensitive and needs a folder ending in .app directly above Contents/MacOS:
    // "Example.APP", "macos" and a bare "/Contents/MacOS/example" are all refused.
    const Case cases[] = {
        {"/Applications/Example.app/Contents/MacOS/example", true},
        {"/opt/Quillet Voice.app/Contents/MacOS/quillet-voice", true},
        {"/usr/local/bin/example", false},
        {"/Applications/Example.app/Contents/macos/example", false},
        {"/Applications/Example.app/contents/MacOS/example", false},
        {"/Applications/Example.APP/Contents/MacOS/example", false},
        {"/Applications/Example/Contents/MacOS/example", false},
        {"/Contents/MacOS/example", false},
        {"example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        auto ctx = login_item::bundle_context_of(c.exe);
        EXPECT_EQ(std::holds_alternative<login_item::InBundle>(ctx), c.in_bundle);
        std::filesystem::path carried =
            std::visit([](const auto& v) { return v.exe; }, ctx);
        EXPECT_EQ(carried, c.exe);
    }
}

TEST(LoginItem, TheTestBinaryIsBare) {
    auto ctx = login_item::current_exe_bundle_context();
    ASSERT_TRUE(ctx) << ctx.error().chain();
    ASSERT_TRUE(std::holds_alternative<login_item::Bare>(*ctx));
    EXPECT_EQ(std::get<login_item::Bare>(*ctx).exe.filename(), "permissions_test");
}
