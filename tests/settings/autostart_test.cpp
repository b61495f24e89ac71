// Launch at login: where the autostart entry lives, what it holds (checked by the desktop's own
// validator), and turning it on and off in a temporary configuration folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/autostart.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace autostart {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* VALIDATOR = "/usr/bin/desktop-file-validate";

TEST(Autostart, EntryPath) {
    TempDir dir;
    const std::string home = (dir / "home").string(), xdg = (dir / "xdg").string();
    struct Case {
        const char* name;
        const char* override_path;
        const char* home;
        const char* xdg;
        std::optional<fs::path> want;
    };
    // The cases keep bare pointers into over, home and xdg, so these strings must outlive the
    // table.
    const std::string over = (dir / "mine.desktop").string();
    // In this table nullptr leaves a variable unset while "" sets it to nothing. The rows give the
    // order of choice: a non-empty override, then an absolute XDG_CONFIG_HOME, then .config under
    // HOME, then no path.
    const Case cases[] = {
        {"override wins", over.c_str(), home.c_str(), xdg.c_str(), fs::path(over)},
        {"XDG_CONFIG_HOME", nullptr, home.c_str(), xdg.c_str(), fs::path(xdg) / "autostart/quillet-voice.desktop"},
        {"empty override is unset", "", home.c_str(), nullptr, fs::path(home) / ".config/autostart/quillet-voice.desktop"},
        {"relative XDG_CONFIG_HOME is ignored", nullptr, home.c_str(), "rel",
         fs::path(home) / ".config/autostart/quillet-voice.desktop"},
        {"XDG_CONFIG_HOME without HOME", nullptr, nullptr, xdg.c_str(), fs::path(xdg) / "autostart/quillet-voice.desktop"},
        {"neither", nullptr, nullptr, nullptr, std::nullopt},
    };
    testing_support::ScopedNoHome no_account_home;  // "without HOME" below: no passwd entry either
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copies give ScopedEnv a string to point at. Null is turned into "" first because a
        // std::string must not be built from a null pointer; the null itself still decides below
        // whether the variable is unset.
        std::string o = c.override_path ? c.override_path : "", h = c.home ? c.home : "", x = c.xdg ? c.xdg : "";
        ScopedEnv eo("QUILLET_VOICE_AUTOSTART_PATH", c.override_path ? &o : nullptr);
        ScopedEnv eh("HOME", c.home ? &h : nullptr);
        ScopedEnv ex("XDG_CONFIG_HOME", c.xdg ? &x : nullptr);
        EXPECT_EQ(entry_path(), c.want);
    }
}

TEST(Autostart, ExecArgumentQuoting) {
    // Two layers of escaping add up here. Inside the quotes a double quote, backtick, dollar or
    // backslash gets a backslash, and the entry's string format then doubles that backslash: a
    // quote ends up behind two backslashes, and one backslash becomes four. A percent sign is
    // doubled because a single one would start a field code.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quillet-voice", R"("/usr/bin/quillet-voice")"},
        {"/opt/my apps/quillet-voice", R"("/opt/my apps/quillet-voice")"},
        {R"(/opt/a"b/q)", R"("/opt/a\\"b/q")"},
        {"/opt/$HOME/q", R"("/opt/\\$HOME/q")"},
        {"/opt/`x`/q", R"("/opt/\\`x\\`/q")"},
        {R"(/opt/back\slash/q)", R"("/opt/back\\\\slash/q")"},
        {"/opt/100%/q", R"("/opt/100%%/q")"},
        {"/opt/ünï/q", R"("/opt/ünï/q")"},
    };
    for (const auto& [path, want] : cases) {
        SCOPED_TRACE(path);
        auto got = exec_argument(path);
        ASSERT_TRUE(got.has_value()) << got.error().chain();
        EXPECT_EQ(*got, want);
    }
    // Paths that no quoting can carry are refused with a reason. The byte 0xff occurs nowhere in
    // UTF-8, so it stands for a file name in some other encoding.
    const std::pair<std::string, const char*> refused[] = {
        {"quillet-voice", "not an absolute path: quillet-voice"},
        {"/opt/new\nline/q", "the program's path holds a control character"},
        {"/opt/\xff/q", "the program's path is not UTF-8 text"},
    };
    for (const auto& [path, message] : refused) {
        auto got = exec_argument(path);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().chain(), message);
    }
}

TEST(Autostart, EntryPassesTheDesktopsValidator) {
    // A missing validator skips the test on a developer's machine but fails it in CI, where a skip
    // could hide that the entry is no longer checked.
    if (!fs::exists(VALIDATOR)) {
        if (testing_support::in_ci()) FAIL() << VALIDATOR << " is missing (desktop-file-utils)";
        GTEST_SKIP() << VALIDATOR << " is missing (desktop-file-utils)";
    }
    TempDir dir;
    // The last path packs the quote, dollar, backtick, backslash and percent sign into one
    // argument, so their escapes are checked together.
    for (const char* exe : {"/usr/bin/quillet-voice", "/opt/my apps/quillet-voice", R"(/opt/a"b$c`d\e%f/q)"}) {
        SCOPED_TRACE(exe);
        auto entry = desktop_entry(exe);
        ASSERT_TRUE(entry.has_value());
        fs::path file = dir / "quillet-voice.desktop";
        write_file(file, *entry);
        auto r = testing_support::run_process({VALIDATOR, file.string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        // Anything the validator prints counts as a failure, even when its exit status is 0.
        EXPECT_EQ(r.out + r.err, "");
    }
}

TEST(Autostart, EnableDisableAndTheEntrysState) {
    TempDir dir;
    const std::string xdg = (dir / "config").string();
    // An override set in the developer's own environment would win over XDG_CONFIG_HOME and send
    // the entry outside the temporary folder.
    ScopedEnv eo("QUILLET_VOICE_AUTOSTART_PATH", nullptr);
    ScopedEnv ex("XDG_CONFIG_HOME", xdg);
    const fs::path file = dir / "config/autostart/quillet-voice.desktop";

    EXPECT_FALSE(is_enabled());
    ASSERT_TRUE(disable().has_value()) << "a missing entry is no failure";

    // The configuration folder does not exist yet, so enabling also has to create the folders
    // above the entry.
    ASSERT_TRUE(enable("/opt/my apps/quillet-voice").has_value());
    EXPECT_EQ(read_file(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quillet Voice\n"
              "Comment=Push-to-talk dictation, recognised on this computer\n"
              "Exec=\"/opt/my apps/quillet-voice\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(is_enabled());

    // A user who hid the entry in another tool has it off; turning it on replaces it with ours.
    write_file(file, "[Desktop Entry]\nType=Application\nExec=x\nHidden = true\n");
    EXPECT_FALSE(is_enabled());
    ASSERT_TRUE(enable("/usr/bin/quillet-voice").has_value());
    EXPECT_TRUE(is_enabled());
    // No trace of the Hidden line may remain: a merge that kept it would leave the entry off
    // although enable() succeeded.
    EXPECT_EQ(read_file(file).find("Hidden"), std::string::npos);

    ASSERT_TRUE(disable().has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(is_enabled());

    // A path the entry cannot carry writes nothing.
    auto bad = enable("relative/quillet-voice");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().chain(), "cannot write an autostart entry: not an absolute path: relative/quillet-voice");
    // disable() removed the file above, so a file found here could come only from the refused
    // call.
    EXPECT_FALSE(fs::exists(file));
}

TEST(Autostart, HiddenOnlyCountsInTheEntryGroup) {
    // Hidden counts when it stands under [Desktop Entry] with the exact lower-case value true;
    // spaces and a carriage return around it do not matter. A comment, another group, or a line
    // before the group header leaves the entry on.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\r\n  Hidden = true \r\n", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\nHidden=True\n", false},
        {"[Desktop Entry]\n# Hidden=true\n", false},
        {"[Desktop Action x]\nHidden=true\n", false},
        {"Hidden=true\n[Desktop Entry]\nExec=q\n", false},
        {"", false},
    };
    for (const auto& [text, hidden] : cases) EXPECT_EQ(hidden_in(text), hidden) << text;
}

TEST(Autostart, WithoutAFolderBothFail) {
    ScopedEnv eo("QUILLET_VOICE_AUTOSTART_PATH", nullptr);
    testing_support::ScopedNoHome eh;
    ScopedEnv ex("XDG_CONFIG_HOME", nullptr);
    // With no folder to look in, the state is simply off. Turning off is still an error here,
    // unlike with a missing entry, because there is no path to look at.
    EXPECT_FALSE(is_enabled());
    const std::string why = "no autostart folder: neither HOME nor an absolute XDG_CONFIG_HOME is set";
    auto on = enable("/usr/bin/quillet-voice");
    ASSERT_FALSE(on.has_value());
    EXPECT_EQ(on.error().chain(), why);
    auto off = disable();
    ASSERT_FALSE(off.has_value());
    EXPECT_EQ(off.error().chain(), why);
}

}  // namespace
}  // namespace autostart
