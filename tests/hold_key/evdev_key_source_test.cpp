// The evdev source's answers when it cannot listen: each names what is missing, and a lack of
// permission names the `input` group. (Reading real keyboards needs /dev/input, which this
// machine does not have; the streams themselves are covered by the decoder's tests.)
#include "platform/evdev/evdev_key_source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string start_error(const fs::path& dir) {
    auto source = platform::make_evdev_key_source(dir);
    auto started = source->start([](const platform::RawKeyEvent&) {});
    return started ? "started" : started.error().message;
}

std::string permission_text(const fs::path& dir) {
    return "cannot read the keyboards under " + dir.string() +
           ": permission denied. Reading them needs membership of the `input` group (sudo usermod -aG input "
           "$USER, then log out and in again); be aware that the group lets every program you run read every key "
           "you type, passwords included. Without it, use --hold-key-source ptt and a key binding of your desktop";
}

TEST(EvdevKeySource, WithoutAKeyboardToReadItSaysWhy) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "files");
    // An event file that is no input device (the keyboard check's ioctl fails) and another file.
    testing_support::write_file(dir / "files/event0", "");
    testing_support::write_file(dir / "files/mice", "");
    struct Case {
        const char* name;
        fs::path folder;
        std::string want;
    };
    const Case cases[] = {
        {"no such folder", dir / "missing",
         "there is no " + (dir / "missing").string() + " on this machine, so no keyboard can be read directly"},
        {"an empty folder", dir / "empty", "no keyboard found under " + (dir / "empty").string()},
        {"files that are no keyboards", dir / "files", "no keyboard found under " + (dir / "files").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(start_error(c.folder), c.want);
    }
}

// Run as another user than the devices' owner, as a user outside the `input` group is.
TEST(EvdevKeySource, DevicesItMayNotReadNameTheInputGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to try as another user";
    testing_support::TempDir dir;
    const fs::path input = dir / "input";
    fs::create_directories(input);
    testing_support::write_file(input / "event3", "");
    fs::permissions(input / "event3", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(input, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::string message = ::setresuid(65534, 65534, 65534) == 0 ? start_error(input) : "setresuid failed";
        (void)!::write(out[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(got, permission_text(input));
}

}  // namespace
