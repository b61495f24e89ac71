// Where the program's folders are: the XDG variables, else the home folder ($HOME, else the
// password database), and nowhere at all without one.
#include "base/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace paths = quillet::paths;
using testing_support::ScopedEnv;

// Stands for the password database's entry of the user running the tests.
std::optional<fs::path> account_home() { return fs::path("/srv/account-home"); }

// Swaps the password database lookup for account_home while an object lives. It must be in scope
// whenever the paths under test are asked for, or the result depends on the machine running the
// tests.
class ScopedAccountHome {
public:
    // One call both installs the fake and hands back the lookup that was active, which the
    // destructor needs to put it back.
    ScopedAccountHome() : previous_(paths::replace_account_home_lookup(&account_home)) {}
    ~ScopedAccountHome() { paths::replace_account_home_lookup(previous_); }

private:
    paths::AccountHomeLookup previous_;
};

TEST(Paths, HomeFolderComesFromHomeElseThePasswordDatabase) {
    struct Case {
        const char* name;
        const char* home;  // nullptr: unset
        fs::path want;
    };
    const Case cases[] = {
        {"HOME set", "/home/someone", "/home/someone"},
        {"HOME unset", nullptr, "/srv/account-home"},
        {"HOME empty", "", "/srv/account-home"},
    };
    // Active for all three cases, so "HOME set" also proves that /home/someone wins over
    // /srv/account-home when both are available.
    ScopedAccountHome account;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = c.home ? c.home : "";
        // Null means unset and an empty string means set but empty, so the choice tests c.home and
        // not the copied string, which is empty in both cases.
        ScopedEnv h("HOME", c.home ? &home : nullptr);
        // Any of these left over from the developer's own session would replace the defaults that
        // are checked below.
        ScopedEnv x("XDG_CONFIG_HOME", nullptr), d("XDG_DATA_HOME", nullptr), s("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(paths::home_dir(), c.want);
        EXPECT_EQ(paths::require_home_dir().value(), c.want);
        // With HOME empty, for example, this is /srv/account-home/.config/quillet.
        EXPECT_EQ(paths::config_dir(), c.want / ".config/quillet");
        EXPECT_EQ(paths::data_dir(), c.want / ".local/share/quillet");
        EXPECT_EQ(paths::state_dir(), c.want / ".local/state/quillet");
        // The configuration folder shared by all programs, without the "quillet" part that
        // config_dir adds.
        EXPECT_EQ(paths::config_home(), c.want / ".config");
    }
}

TEST(Paths, AccountHomeIsThisUsersPasswordEntry) {
    // The expected value is read from the system itself, so the test holds for whichever user runs
    // it.
    struct passwd* entry = ::getpwuid(::getuid());
    // A user id may have no entry, as often happens in containers, or an entry with a blank
    // folder. Both must count as no home, and nothing is then left for the HOME check below.
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        EXPECT_EQ(paths::account_home_dir(), std::nullopt);
        return;
    }
    EXPECT_EQ(paths::account_home_dir(), fs::path(entry->pw_dir));
    // No fake lookup is installed in this test, so unsetting HOME leads to the real password
    // entry.
    ScopedEnv h("HOME", nullptr);
    EXPECT_EQ(paths::home_dir(), fs::path(entry->pw_dir));
}

// No home folder at all: only absolute XDG variables give folders, and never the temporary folder.
TEST(Paths, WithoutAHomeFolderThereIsNoDefaultLocation) {
    // Declared outside the inner block because the absolute XDG folders further down must also
    // work without a home.
    testing_support::ScopedNoHome no_home;
    {
        // A relative value counts as unset: "rel" must give no state folder rather than one under
        // the current directory.
        ScopedEnv x("XDG_CONFIG_HOME", nullptr), d("XDG_DATA_HOME", nullptr), s("XDG_STATE_HOME", std::string("rel"));
        EXPECT_EQ(paths::home_dir(), std::nullopt);
        EXPECT_EQ(paths::config_dir(), std::nullopt);
        EXPECT_EQ(paths::data_dir(), std::nullopt);
        EXPECT_EQ(paths::state_dir(), std::nullopt);
        EXPECT_EQ(paths::config_home(), std::nullopt);
        auto home = paths::require_home_dir();
        ASSERT_FALSE(home);
        EXPECT_EQ(home.error().chain(), "cannot find your home folder: HOME is not set and user id " +
                                            std::to_string(::getuid()) +
                                            " has no home folder in the password database; set HOME and try again");
    }
    ScopedEnv x("XDG_CONFIG_HOME", std::string("/xdg/config")), d("XDG_DATA_HOME", std::string("/xdg/data")),
        s("XDG_STATE_HOME", std::string("/xdg/state"));
    // The program's own folder name is appended to an XDG folder just as it is to a default one.
    EXPECT_EQ(paths::config_dir(), fs::path("/xdg/config/quillet"));
    EXPECT_EQ(paths::data_dir(), fs::path("/xdg/data/quillet"));
    EXPECT_EQ(paths::state_dir(), fs::path("/xdg/state/quillet"));
}

TEST(Paths, RuntimeFolderIsTheLoginSessionsOwnOrNone) {
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"absolute", "/run/user/1000", fs::path("/run/user/1000/quillet")},
        {"relative is ignored", "run/user", std::nullopt},
        {"empty", "", std::nullopt},
        {"unset: no fallback under home or /tmp", std::nullopt, std::nullopt},
    };
    // A usable home is set on purpose, so that the unset case shows it is not used as a fallback.
    ScopedEnv home("HOME", std::string("/home/someone"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Points into the case's own string, which outlives the guard. The "empty" case passes a
        // real but empty string, unlike "unset".
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? &*c.runtime : nullptr);
        EXPECT_EQ(paths::runtime_dir(), c.want);
    }
}

}  // namespace
