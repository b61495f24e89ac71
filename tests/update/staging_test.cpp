// stage_update with the real /usr/bin/unzip on archives made for each case.
#include <gtest/gtest.h>

#include "app/update/staging.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using update_testing::make_zip;
using update_testing::ZipEntry;

// README.txt lies beside the bundle and must not upset the result: stray files at the top level
// are tolerated, and only .app entries are counted there.
TEST(UpdateStaging, UnpacksTheOneTopLevelBundle) {
    TempDir tmp;
    const fs::path zip = tmp / "u.zip";
    // The mode of the program entry matters here, because the permission check further down reads
    // it back from the unpacked file.
    make_zip(zip, {{"Quillet Voice.app/", "", 0755},
                   {"Quillet Voice.app/Contents/MacOS/quillet-voice", "#!/bin/sh\n", 0755},
                   {"README.txt", "hello"}});
    const fs::path staging = tmp / "updates" / "staged-1.0.1";
    auto bundle = update::stage_update(zip, staging);
    ASSERT_TRUE(bundle.has_value()) << bundle.error().display();
    EXPECT_EQ(*bundle, staging / "Quillet Voice.app");
    const fs::path exe = *bundle / "Contents/MacOS/quillet-voice";
    EXPECT_EQ(testing_support::read_file(exe), "#!/bin/sh\n");
    // An update whose program lost its execute bit could not be started, so the bit must survive
    // the trip through the archive. The mask leaves owner_exec when the bit is set and none when
    // it is not.
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);

    // Staging the same archive again over the earlier result still finds the one bundle.
    auto again = update::stage_update(zip, staging);
    ASSERT_TRUE(again.has_value()) << again.error().display();
}

// Each case compares the complete message, so the wording and the count of bundles are both fixed.
// A bundle under release/ counts as no bundle, since the search does not go below the top level.
TEST(UpdateStaging, RefusesUnexpectedLayouts) {
    TempDir tmp;
    struct Case { const char* name; std::vector<ZipEntry> entries; std::string display; };
    const Case cases[] = {
        {"bundle one level down", {{"release/Quillet.app/Contents/x", "x"}},
         "unexpected update payload layout: no .app bundle found at the top level of {staging}"},
        {"two bundles", {{"A.app/x", "a"}, {"B.app/x", "b"}},
         "unexpected update payload layout: expected exactly one top-level .app bundle, found 2 in {staging}"},
        {"no files", {{"notes.txt", "n"}},
         "unexpected update payload layout: no .app bundle found at the top level of {staging}"},
    };
    // Every case gets its own archive and staging folder. With a shared folder, A.app and B.app
    // from the second case would still be there when the third one is counted.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = tmp / ("case" + std::to_string(n) + ".zip");
        // The increment belongs on this later line: the archive name above must be built from the
        // same n.
        const fs::path staging = tmp / ("staged-" + std::to_string(n++));
        make_zip(zip, c.entries);
        auto r = update::stage_update(zip, staging);
        ASSERT_FALSE(r.has_value());
        std::string want = c.display;
        // The temporary path is known only at run time, so the table holds a placeholder; 9 is the
        // length of "{staging}".
        want.replace(want.find("{staging}"), 9, staging.string());
        EXPECT_EQ(r.error().display(), want);
    }
}

// Staging does not clear away a bundle of another name left by an earlier run. Old.app, though
// empty, and the freshly unpacked New.app are counted together, which gives the 2 in the message
// and a refusal instead of a guess between them.
TEST(UpdateStaging, LeftoverBundleOfAnotherNameMakesTwo) {
    TempDir tmp;
    const fs::path staging = tmp / "staged-1.0.1";
    fs::create_directories(staging / "Old.app");
    const fs::path zip = tmp / "u.zip";
    make_zip(zip, {{"New.app/x", "x"}});
    auto r = update::stage_update(zip, staging);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "unexpected update payload layout: expected exactly one top-level .app bundle, found 2 in " +
                                       staging.string());
}

// Names are checked for the archive as a whole before any entry is written. The backslash case is
// refused too, although a backslash is an ordinary file name character on Linux.
TEST(UpdateStaging, EntriesLeavingTheStagingFolderRefuseTheWholeArchiveBeforeUnpacking) {
    TempDir tmp;
    struct Case { const char* name; std::string entry; };
    const Case cases[] = {
        {"parent component", "New.app/../../escaped.txt"},
        {"leading parent", "../escaped.txt"},
        {"absolute", (tmp / "escaped.txt").string()},
        {"backslash parent", "..\\escaped.txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = tmp / ("evil" + std::to_string(n) + ".zip");
        // The extra folder "a" keeps an escape inside the temporary directory, where it can be
        // looked for. From a/staged-0, both "../escaped.txt" and "New.app/../../escaped.txt" would
        // land at a/escaped.txt.
        const fs::path staging = tmp / "a" / ("staged-" + std::to_string(n++));
        // The harmless entry comes first, so a check made entry by entry during unpacking would
        // already have left New.app behind and failed the test.
        make_zip(zip, {{"New.app/Contents/ok", "fine"}, {c.entry, "escaped"}});
        auto r = update::stage_update(zip, staging);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, update::UpdateError::Kind::UnexpectedPayloadLayout);
        EXPECT_NE(r.error().display().find("would land outside"), std::string::npos) << r.error().display();
        EXPECT_FALSE(fs::exists(staging / "New.app")) << "nothing may be unpacked";
    }
    // These are the two places an escape could reach: the absolute entry names the first, the
    // parent entries lead to the second.
    EXPECT_FALSE(fs::exists(tmp / "escaped.txt"));
    EXPECT_FALSE(fs::exists(tmp / "a" / "escaped.txt"));
}

// Two dots count only as a whole path component: "A.app/..x/y.." passes, while "A.app/.." is
// refused even though it would not leave the staging folder. An empty name and a backslash
// anywhere are refused as well.
TEST(UpdateStaging, EntryNameRule) {
    struct Case { const char* name; const char* entry; bool safe; };
    const Case cases[] = {
        {"plain", "A.app/Contents/x", true},
        {"dots inside names", "A.app/..x/y..", true},
        {"single dot", "./A.app/x", true},
        {"folder entry", "A.app/", true},
        {"parent", "A.app/../x", false},
        {"trailing parent", "A.app/..", false},
        {"absolute", "/etc/x", false},
        {"backslash", "A.app\\x", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update::is_safe_entry_name(c.entry), c.safe);
    }
}

// The message names unzip -Z1, the listing step, so a broken file is reported before unpacking is
// tried. Only the start is compared, because the rest is left to unzip's own wording.
TEST(UpdateStaging, NotAnArchiveReportsUnzip) {
    TempDir tmp;
    testing_support::write_file(tmp / "u.zip", "not a zip");
    auto r = update::stage_update(tmp / "u.zip", tmp / "staged");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().display().starts_with("update network operation failed: unzip -Z1 exited with exit status: 9: "))
        << r.error().display();
}

// The target of a link makes no difference. Even "quillet-voice", which resolves to the program
// next to the link, is refused, so no rule about where links may lead has to be kept.
TEST(UpdateStaging, ASymbolicLinkEntryRefusesTheWholeArchiveBeforeUnpacking) {
    TempDir tmp;
    struct Case { const char* name; std::string target; };
    const Case cases[] = {
        {"pointing outside", "../../../../home"},
        {"absolute", "/etc/passwd"},
        {"pointing inside the bundle", "quillet-voice"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = tmp / ("link" + std::to_string(n) + ".zip");
        const fs::path staging = tmp / ("staged-" + std::to_string(n++));
        // A zip archive stores a link as an entry whose contents are the target path. In the mode
        // 0120777, 0120000 is the file type of a symbolic link and 0777 its permissions.
        make_zip(zip, {{"New.app/Contents/MacOS/quillet-voice", "binary", 0755},
                       {"New.app/Contents/MacOS/helper", c.target, 0120777}});
        auto r = update::stage_update(zip, staging);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), "unexpected update payload layout: archive entry \"New.app/Contents/MacOS/helper\" "
                                       "is a symbolic link; refusing the archive");
        EXPECT_FALSE(fs::exists(staging / "New.app")) << "nothing may be unpacked";
    }
}

}  // namespace
