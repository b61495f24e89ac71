// The process runner the update steps use: absolute program, argument vector, both streams
// collected, and the exit status worded the way update messages show it.
#include <gtest/gtest.h>

#include "app/update/curl_runner.h"
#include "platform/subprocess.h"

namespace {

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

TEST(UpdateSubprocess, ArgumentsAreNeverInterpretedByAShell) {
    auto r = platform::run_captured("/usr/bin/printf", {"%s|", "$HOME", "a b", "`id`;echo x"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->out, "$HOME|a b|`id`;echo x|");
}

TEST(UpdateSubprocess, MessagesForFailedPrograms) {
    auto missing = platform::run_captured("/nonexistent/curl", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(update::failed_to_run_message("/nonexistent/curl", missing.error()),
              "failed to run /nonexistent/curl: No such file or directory (os error 2)");

    auto r = platform::run_captured("/bin/sh", {"-c", "printf '  curl: (6) bad \\377 host \\n' >&2; exit 6"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(update::exited_message("curl", r->status, r->err), "curl exited with exit status: 6: curl: (6) bad \xEF\xBF\xBD host");
}

}  // namespace
