// Reopening the application: what is started, and how.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/onboarding/relaunch.h"
#include "platform/relaunch.h"
#include "support/temp_dir.h"

using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Relaunch, TheRunningExecutableIsStartedWhereverItLives) {
    struct Case {
        login_item::ExeContext context;
        std::filesystem::path want;
    };
    // The answer is the executable itself in both cases. For a bundle that is the full path inside
    // Contents/MacOS, not the .app folder around it.
    const Case cases[] = {
        {login_item::InBundle{"/opt/Quillet Voice.app/Contents/MacOS/quillet-voice"},
         "/opt/Quillet Voice.app/Contents/MacOS/quillet-voice"},
        // A package's install: reopened too, not just ended.
        {login_item::Bare{"/usr/bin/quillet-voice"}, "/usr/bin/quillet-voice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.string());
        EXPECT_EQ(onboarding::relaunch_target(c.context), c.want);
    }
}

TEST(Relaunch, StartsDetachedWithoutArgumentsOrStrayDescriptors) {
    TempDir dir;
    const auto out = dir / "probe.txt";
    // The script writes to a .tmp file and then renames it, so the finished name appears with its
    // line complete and the polling loop cannot read half of it.
    const auto script = dir / "probe.sh";
    // Reports its process and session ids, its argument count and whether the descriptor the test
    // leaves open (without close-on-exec) reached it.
    write_file(script,
               "#!/bin/sh\n"
               "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
               "if [ -e /proc/$$/fd/$PROBE_FD ]; then fd=open; else fd=closed; fi\n"
               "echo \"$$ $sid $fd $#\" > \"$PROBE_OUT.tmp\" && mv \"$PROBE_OUT.tmp\" \"$PROBE_OUT\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const int stray = ::open(script.c_str(), O_RDONLY);  // no O_CLOEXEC
    // Descriptors 0 to 2 are the standard streams, which the new process is meant to inherit. The
    // stray one must lie above them for closed to be the right answer.
    ASSERT_GE(stray, 3);
    // The script is started without arguments, so the descriptor number and the output path reach
    // it through the inherited environment.
    ScopedEnv probe_fd("PROBE_FD", std::to_string(stray));
    ScopedEnv probe_out("PROBE_OUT", out.string());

    auto started = platform::start_detached_inheriting_streams(script);
    ::close(stray);
    ASSERT_TRUE(started) << started.error().chain();
    // The launcher does not wait for the script to end, so its report may come later and has to be
    // polled for, with a limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(out));
    std::istringstream fields(read_file(out));
    std::string pid, sid, fd, argc;
    fields >> pid >> sid >> fd >> argc;
    // A process that starts a session gives it its own id, so a good report looks like 4321 4321
    // closed 0.
    EXPECT_EQ(pid, sid) << "not in a session of its own";
    EXPECT_EQ(fd, "closed");
    EXPECT_EQ(argc, "0");
}

TEST(Relaunch, FailuresToStartAreErrors) {
    // A bare name is turned down before anything starts, so PATH or the working folder cannot
    // decide which program runs.
    auto relative = platform::start_detached_inheriting_streams("quillet-voice");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().chain(), "not an absolute path: quillet-voice");
    auto missing = platform::start_detached_inheriting_streams("/nonexistent/quillet-voice");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), "could not start /nonexistent/quillet-voice: No such file or directory");
}
