// When the engine aborts, nothing of its crash output reaches standard output.
#include <ggml.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "asr/whisper_local_asr.h"

namespace {

// Runs an engine abort in a child whose standard output is a pipe; returns what it wrote there
// and how it ended.
std::pair<std::string, int> abort_in_child() {
    int out[2];
    if (::pipe(out) != 0) return {"pipe failed", 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        voice_asr_whisper::quiet_engine_crash_output();
        ggml_abort(__FILE__, __LINE__, "engine gave up");
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {text, status};
}

TEST(EngineCrashOutput, StaysOffStandardOutput) {
    const auto [out, status] = abort_in_child();
    EXPECT_EQ(out, "");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

}  // namespace
