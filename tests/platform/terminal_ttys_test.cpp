// The terminal tty reader against real pseudo-terminals: this test plays the terminal emulator (it
// holds the master side), and a process two generations below it runs in a session whose
// controlling tty is the slave side, as a shell in a terminal window does.
#include "platform/terminal_ttys.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "context/terminal_prompt.h"

namespace {

using namespace std::chrono_literals;
using platform::TerminalTtysRead;
using platform::TtyMode;

// A pseudo-terminal whose master this process holds. The slave is never opened here, so the
// reader can only find it through the processes that run on it.
struct Pty {
    int master = -1;
    std::string slave;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char name[128];
        if (::ptsname_r(master, name, sizeof name) == 0) slave = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }

    // The slave's mode, set through the master (the kernel applies it to the slave side).
    void set_mode(bool echo, bool canonical) const {
        termios t{};
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        t.c_lflag = echo ? (t.c_lflag | ECHO) : (t.c_lflag & ~tcflag_t(ECHO));
        t.c_lflag = canonical ? (t.c_lflag | ICANON) : (t.c_lflag & ~tcflag_t(ICANON));
        ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);
    }
};

// A child that stays (a stand-in for the shell's parent) and its own child that starts a new
// session on the slave and waits there. Both are ended and reaped when the test ends.
struct SessionOnPty {
    pid_t parent = -1;
    pid_t shell = -1;

    explicit SessionOnPty(const std::string& slave) {
        // Orphans come back to this process, so the grandchild can be reaped once its parent is gone.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        parent = ::fork();
        if (parent == 0) {
            // Only async-signal-safe calls between fork and exec: the test process has threads.
            const pid_t child = ::fork();
            if (child == 0) {
                ::setsid();
                const int fd = ::open(slave.c_str(), O_RDWR);  // a new session's first tty: its controlling tty
                if (fd < 0) ::_exit(127);
                ::ioctl(fd, TIOCSCTTY, 0);
                ::dup2(fd, 0);
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            (void)!::write(report[1], &child, sizeof child);
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        if (parent > 0 && ::read(report[0], &shell, sizeof shell) != sizeof shell) shell = -1;
        ::close(report[0]);
    }
    ~SessionOnPty() {
        if (shell > 0) ::kill(shell, SIGKILL);
        if (parent > 0) {
            ::kill(parent, SIGKILL);
            ::waitpid(parent, nullptr, 0);
        }
        if (shell > 0) ::waitpid(shell, nullptr, 0);
    }
};

std::optional<TtyMode> mode_of(const TerminalTtysRead& read, const std::string& path) {
    for (const auto& t : read.ttys) {
        if (t.path == path) return t;
    }
    return std::nullopt;
}

// Reads until the slave shows up with the wanted mode (the session starts asynchronously and the
// mode change lands at once, but a loaded machine may take a while to run the child).
TerminalTtysRead read_until(platform::TerminalTtys& ttys, const std::string& slave, bool echo, bool canonical) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    TerminalTtysRead read = ttys.read(::getpid());
    while (std::chrono::steady_clock::now() < deadline) {
        auto m = mode_of(read, slave);
        if (m && m->echo == echo && m->canonical == canonical) break;
        std::this_thread::sleep_for(20ms);
        read = ttys.read(::getpid());
    }
    return read;
}

TEST(TerminalTtys, ReadsTheModeOfADescendantsControllingTty) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty()) << "no pseudo-terminal available";
    SessionOnPty session(pty.slave);
    ASSERT_GT(session.parent, 0);
    ASSERT_GT(session.shell, 0);
    auto ttys = platform::make_terminal_ttys();

    struct Case { const char* name; bool echo; bool canonical; voice_context::TerminalPrompt want; };
    const Case cases[] = {
        {"password prompt (sudo, read -s)", false, true, voice_context::TerminalPrompt::Password},
        {"echo back on", true, true, voice_context::TerminalPrompt::None},
        {"a shell's line editor: echo off but raw", false, false, voice_context::TerminalPrompt::None},
        {"a prompt again", false, true, voice_context::TerminalPrompt::Password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty.set_mode(c.echo, c.canonical);
        TerminalTtysRead read = read_until(*ttys, pty.slave, c.echo, c.canonical);
        EXPECT_EQ(mode_of(read, pty.slave), (TtyMode{pty.slave, c.echo, c.canonical}));
        EXPECT_TRUE(read.failure.empty()) << read.failure;
        EXPECT_TRUE(read.complete);
        EXPECT_EQ(voice_context::terminal_prompt_from(read), c.want);
    }
}

TEST(TerminalTtys, CannotTellWithoutAProcessOrATty) {
    auto ttys = platform::make_terminal_ttys();
    for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{INT32_MAX}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(pid);
        TerminalTtysRead read = ttys->read(pid);
        EXPECT_FALSE(read.failure.empty());
        EXPECT_TRUE(read.ttys.empty());
        EXPECT_EQ(voice_context::terminal_prompt_from(read), voice_context::TerminalPrompt::Unread);
    }

    // A process that runs nothing on a tty: found, but there is no tty to read.
    const pid_t lone = ::fork();
    if (lone == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(lone, 0);
    TerminalTtysRead read = ttys->read(lone);
    EXPECT_TRUE(read.failure.empty()) << read.failure;
    EXPECT_TRUE(read.ttys.empty());
    EXPECT_EQ(voice_context::terminal_prompt_from(read), voice_context::TerminalPrompt::Unread);
    ::kill(lone, SIGKILL);
    ::waitpid(lone, nullptr, 0);
}

}  // namespace
