/*
 * Pins down how the diagnostics upload switch is parsed, where it is stored and what a failed save
 * reports. The parser is tried on plain strings first; the path, save and read calls are then run
 * against temporary folders, with the environment overridden for the length of each test. In these
 * cases the switch reads as off unless a line plainly turns it on.
 */
#include <gtest/gtest.h>

#include "app/diagnostics/upload_setting.h"
#include "support/temp_dir.h"

using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A line decides only when its value is exactly `true` or `false`. After `yes` the scan moves on,
// so `yes` then `true` gives true, and text with no deciding line gives false.
TEST(UploadSetting, ReadsTheFirstDecidingLine) {
    struct Case {
        const char* name;
        std::string text;
        bool want;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"canonical true", "upload_enabled = true\n", true},
        {"canonical false", "upload_enabled = false\n", false},
        {"no spaces", "upload_enabled=true", true},
        {"indented with runs of = and spaces", "  upload_enabled == = true  \r\n", true},
        {"invalid value skipped, later line decides", "upload_enabled = yes\nupload_enabled = false\n", false},
        {"invalid then true", "upload_enabled = yes\nupload_enabled = true\n", true},
        {"first valid line wins", "upload_enabled = true\nupload_enabled = false\n", true},
        {"capitalised value not accepted", "upload_enabled = True\n", false},
        {"other keys ignored", "something = true\n# upload_enabled = true\n", false},
        {"tab after key is not skipped", "upload_enabled\t= true\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnostics::upload_enabled_in(c.text), c.want);
    }
}

TEST(UploadSetting, SavesAndReadsBackThroughTheOverride) {
    TempDir dir;
    // Neither `new` nor `folder` exists yet, so the first save has to create the parent folders
    // too.
    auto file = dir / "new/folder/diagnostics.txt";
    ScopedEnv path("QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", file.string());
    EXPECT_EQ(diagnostics::setting_path(), file);
    EXPECT_FALSE(diagnostics::is_upload_enabled());  // missing file

    ASSERT_TRUE(diagnostics::save_setting(true));
    EXPECT_EQ(read_file(file), "upload_enabled = true\n");
    EXPECT_TRUE(diagnostics::is_upload_enabled());

    ASSERT_TRUE(diagnostics::save_setting(false));
    EXPECT_EQ(read_file(file), "upload_enabled = false\n");
    EXPECT_FALSE(diagnostics::is_upload_enabled());

    write_file(file, "upload_enabled = \xff true\n");
    EXPECT_FALSE(diagnostics::is_upload_enabled());  // not UTF-8: unreadable
}

TEST(UploadSetting, DefaultsToTheConfigFolder) {
    TempDir dir;
    std::string empty;
    // With no path in the override, the location is built from XDG_CONFIG_HOME instead.
    ScopedEnv path("QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", empty);
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
    EXPECT_EQ(diagnostics::setting_path(), dir / "xdg/quillet/diagnostics.txt");
}

TEST(UploadSetting, WriteFailureIsReported) {
    TempDir dir;
    // A regular file used as a folder fails for every user, root included, which a
    // permission-based setup would not.
    write_file(dir / "plain", "x");
    ScopedEnv path("QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", (dir / "plain/diagnostics.txt").string());
    auto r = diagnostics::save_setting(true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "writing " + (dir / "plain/diagnostics.txt").string() + ": Not a directory");
}
