// The process runner the update steps use: absolute program, argument vector, both streams
// collected, and the exit status worded the way update messages show it.
#include <gtest/gtest.h>

#include <atomic>

#include "app/update/curl_runner.h"
#include "platform/subprocess.h"

namespace {

// Only sizes are compared for the output: "ab" and "cde" give 2 and 3. In the signal cases $$ is
// the shell's own process id, so the child started by the runner is the one that dies, and its
// status is worded as a signal instead of an exit code.
TEST(UpdateSubprocess, CollectsBothStreamsAndTheExitStatus) {
    struct Case { const char* name; const char* script; std::string status; std::size_t out; std::size_t err; };
    const Case cases[] = {
        {"success", "printf ab; printf cde >&2", "exit status: 0", 2, 3},
        {"exit code", "exit 22", "exit status: 22", 0, 0},
        {"killed", "kill -9 $$", "signal: 9 (SIGKILL)", 0, 0},
        {"terminated", "kill -TERM $$", "signal: 15 (SIGTERM)", 0, 0},
        // More than a pipe holds on both streams at once must not stall either side.
        {"large output", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2", "exit status: 0", 300000, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = platform::run_captured("/bin/sh", {"-c", c.script});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status.display(), c.status);
        EXPECT_EQ(r->out.size(), c.out);
        EXPECT_EQ(r->err.size(), c.err);
    }
}

// printf repeats its format for each argument left, so three arguments give three bars. Splitting
// "a b" would add a fourth, and a shell would have replaced $HOME and run `id`.
TEST(UpdateSubprocess, ArgumentsAreNeverInterpretedByAShell) {
    auto r = platform::run_captured("/usr/bin/printf", {"%s|", "$HOME", "a b", "`id`;echo x"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, "$HOME|a b|`id`;echo x|");
}

TEST(UpdateSubprocess, MessagesForFailedPrograms) {
    auto missing = platform::run_captured("/nonexistent/curl", {});
    // A program that cannot be started is an error value. One that starts and then fails is still
    // a value, with the failure held in its status, as the second half of this test shows.
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(update::failed_to_run_message("/nonexistent/curl", missing.error()),
              "failed to run /nonexistent/curl: No such file or directory (os error 2)");

    // The doubled backslash leaves the octal escape to the shell's printf, which writes the byte
    // 0xFF. That byte is not valid UTF-8, so the message shows U+FFFD (EF BF BD) in its place, and
    // the blanks and newline around the text are trimmed.
    auto r = platform::run_captured("/bin/sh", {"-c", "printf '  curl: (6) bad \\377 host \\n' >&2; exit 6"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(update::exited_message("curl", r->status, r->err), "curl exited with exit status: 6: curl: (6) bad \xEF\xBF\xBD host");
}

TEST(UpdateSubprocess, AChildPastTheOutputLimitIsKilled) {
    platform::CaptureLimits limits;
    limits.max_out = 100000;
    // `yes` never stops by itself: only the limit ends it.
    auto r = platform::run_captured("/usr/bin/yes", {}, limits);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->out_cut);
    EXPECT_FALSE(r->cancelled);
    EXPECT_EQ(r->status.display(), "signal: 9 (SIGKILL)");
    // The limit is not an exact cut: the output kept goes past 100000 bytes, but by less than
    // 8192.
    EXPECT_GT(r->out.size(), 100000u);
    EXPECT_LT(r->out.size(), 100000u + 8192u);

    // The same limits leave a child with little output alone: it ends by itself and nothing is
    // marked as cut.
    auto small = platform::run_captured("/bin/sh", {"-c", "printf abc"}, limits);
    ASSERT_TRUE(small.has_value());
    EXPECT_FALSE(small->out_cut);
    EXPECT_EQ(small->out, "abc");
}

TEST(UpdateSubprocess, ACancelledChildIsKilled) {
    // The flag is already set before the child starts, so the test need not wait out the 60
    // seconds. The limits hold only a pointer to it, so the flag has to outlive the call.
    std::atomic<bool> cancel{true};
    platform::CaptureLimits limits;
    limits.cancel = &cancel;
    auto r = platform::run_captured("/bin/sleep", {"60"}, limits);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->status.display(), "signal: 9 (SIGKILL)");

    // A flag that stays false must change nothing: output and exit code come back as they would
    // without one.
    std::atomic<bool> never{false};
    limits.cancel = &never;
    auto done = platform::run_captured("/bin/sh", {"-c", "printf ok; exit 3"}, limits);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->cancelled);
    EXPECT_EQ(done->out, "ok");
    EXPECT_EQ(done->status.display(), "exit status: 3");
}

}  // namespace
