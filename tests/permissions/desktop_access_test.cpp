// The desktop-access check against a real X server: an Xvfb started here, once with every
// extension and once without XTEST.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/permissions/permission_report.h"
#include "platform/permissions.h"
#include "support/temp_dir.h"

// Passed to posix_spawn below, so the server starts with the environment the test process has at
// that moment.
extern char** environ;

using testing_support::ScopedEnv;

namespace {

// An Xvfb on a display number it picks itself (-displayfd), so parallel tests never collide;
// the number arrives on the pipe only once the server accepts connections. -noreset keeps the
// server from resetting (and briefly refusing connections) each time its last client leaves,
// which every check here does.
class Xvfb {
public:
    // A failure at any step leaves display_ empty instead of throwing, so each test that starts a
    // server asserts on display() before using it.
    explicit Xvfb(const std::vector<std::string>& extra) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The server is told the number of the pipe's write end. The pipe is made without
        // O_CLOEXEC, so that descriptor is still open under the same number after the exec.
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers lead into the strings held by args, so args must be complete before this
        // loop and stay unchanged until posix_spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // The parent has closed its own write end by now, so if the server exits without writing,
        // read returns 0 and the loop ends with an empty number instead of blocking.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        // The server writes bare digits and a newline: "99\n" becomes ":99".
        if (!number.empty()) display_ = ":" + number;
    }
    // Waiting after the signal reaps the child, so no zombie or running server is left behind; a
    // wait interrupted by a signal is repeated. Nothing is done when the spawn failed, since pid_
    // is then -1.
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace

TEST(DesktopAccess, TrustedOnAnX11ServerWithXInput2AndXtest) {
    Xvfb server({});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // Declared after the server, so it is destroyed first, while the server is still running.
    ScopedEnv display("DISPLAY", server.display());
    auto access = platform::check_desktop_access();
    EXPECT_TRUE(access.trusted) << access.reason;
    EXPECT_EQ(access.reason, "");
    EXPECT_TRUE(platform::prompt_for_accessibility());
    EXPECT_TRUE(permissions::prompt_for_accessibility());
    auto report = permissions::PermissionReport::current();
    EXPECT_TRUE(report.accessibility) << report.accessibility_reason;
    EXPECT_NE(report.text().find("  [OK] Accessibility         : granted\n"), std::string::npos);
}

TEST(DesktopAccess, NotTrustedWithoutXtest) {
    Xvfb server({"-tst"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", server.display());
    auto access = platform::check_desktop_access();
    EXPECT_FALSE(access.trusted);
    EXPECT_EQ(access.reason, "the X server lacks the XTEST extension");
    EXPECT_FALSE(platform::prompt_for_accessibility());
}

TEST(DesktopAccess, NotTrustedWithoutADisplay) {
    struct Case {
        const char* name;
        const char* display;
        std::string reason;
    };
    const Case cases[] = {
        {"DISPLAY unset", nullptr,
         "DISPLAY is not set (no X11 session; under Wayland, Xwayland gives no access to other applications' key "
         "events)"},
        {"DISPLAY names no server", ":4093", "cannot open X display :4093"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ScopedEnv takes a pointer here, so the string needs a name and a lifetime of its own; a
        // null pointer stands for the unset case, which differs from a DISPLAY that is set but
        // empty.
        std::string value = c.display ? c.display : "";
        ScopedEnv display("DISPLAY", c.display ? &value : nullptr);
        auto access = platform::check_desktop_access();
        EXPECT_FALSE(access.trusted);
        EXPECT_EQ(access.reason, c.reason);
        EXPECT_FALSE(platform::prompt_for_accessibility());
        auto report = permissions::PermissionReport::current();
        EXPECT_FALSE(report.accessibility);
        EXPECT_EQ(report.accessibility_reason, c.reason);
    }
}
