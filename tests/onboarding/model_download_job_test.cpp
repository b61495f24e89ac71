// The model download's thread: progress as the row shows it, and its result handed over once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/onboarding/model_download_job.h"

using onboarding::ModelDownloadJob;

namespace {

// Lets the download thread report and finish only when the test says so.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m: the download thread sets reported, the test sets release.
    // Waiting on a flag rather than on the bare signal means a notify sent before the other side
    // waits is not lost.
    bool reported = false;
    bool release = false;
};

// Polls until the job gives up its result. After ten seconds it records a failure and returns an
// error, so a stuck download shows up as a failed test rather than an endless loop.
quillet::Result<void> take_when_done(ModelDownloadJob& job) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // There are two layers here: an empty optional means not finished yet, while the Result
        // inside tells success from failure. A failed download therefore ends the loop too.
        if (auto r = job.take_result()) return *r;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the download never ended";
    return quillet::fail("timed out");
}

}  // namespace

TEST(ModelDownloadJob, PercentOfTheDeclaredLength) {
    struct Case {
        std::uint64_t done, total;
        std::optional<int> want;
    };
    // 42 percent of 147964211 is 62144968.62, so 62144969 bytes is the first count to show 42. In
    // the last row the count is just under half of the total, hence 49 and not 50.
    const Case cases[] = {
        {0, 0, std::nullopt},       // no length declared yet
        {5000, 0, std::nullopt},    // a server that never declares one
        {0, 147964211, 0},
        {62144969, 147964211, 42},
        {62144968, 147964211, 41},  // 41.9999...: rounded down
        {147964211, 147964211, 100},
        {200, 100, 100},            // more than declared is still 100
        {UINT64_MAX / 2, UINT64_MAX, 49},  // a hostile length does not overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        ModelDownloadJob job;
        // The callback holds its own shared pointer because gate is declared after job and so goes
        // away first if an assertion leaves the loop body early. The thread could still be using
        // the mutex then.
        auto gate = std::make_shared<Gate>();
        ASSERT_TRUE(job.start([gate, c](const voice_asr_whisper::DownloadProgress& progress) {
            // The figures are passed on before reported is set, so percent() already reflects them
            // when the test wakes.
            progress(c.done, c.total);
            std::unique_lock l(gate->m);
            gate->reported = true;
            gate->cv.notify_all();
            gate->cv.wait(l, [&] { return gate->release; });
            return quillet::Result<void>{};
        }));
        {
            std::unique_lock l(gate->m);
            ASSERT_TRUE(gate->cv.wait_for(l, std::chrono::seconds(10), [&] { return gate->reported; }));
        }
        EXPECT_TRUE(job.running());
        EXPECT_TRUE(ModelDownloadJob::any_running());
        EXPECT_EQ(job.percent(), c.want);
        EXPECT_FALSE(job.take_result());  // still running
        {
            std::lock_guard l(gate->m);
            gate->release = true;
            gate->cv.notify_all();
        }
        EXPECT_TRUE(take_when_done(job));
        EXPECT_FALSE(job.running());
    }
}

TEST(ModelDownloadJob, OneAtATimeAndItsResultGivenOnce) {
    ModelDownloadJob job;
    EXPECT_FALSE(job.take_result());  // nothing started
    EXPECT_EQ(job.percent(), std::nullopt);
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(job.start([gate](const voice_asr_whisper::DownloadProgress&) -> quillet::Result<void> {
        std::unique_lock l(gate->m);
        gate->cv.wait(l, [&] { return gate->release; });
        return quillet::fail(quillet::Error("downloading ggml-base.en.bin").caused_by("HTTP 404"));
    }));
    int second_runs = 0;
    // The first download is still held at the gate, so this start must be refused. second_runs
    // would show it if the refused callback ran anyway.
    EXPECT_FALSE(job.start([&](const voice_asr_whisper::DownloadProgress&) {
        ++second_runs;
        return quillet::Result<void>{};
    }));
    {
        std::lock_guard l(gate->m);
        gate->release = true;
        gate->cv.notify_all();
    }
    auto r = take_when_done(job);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "downloading ggml-base.en.bin: HTTP 404");
    // The take above emptied the job, so the failure cannot be shown twice.
    EXPECT_FALSE(job.take_result());
    EXPECT_EQ(second_runs, 0);
    EXPECT_FALSE(ModelDownloadJob::any_running());
    // Another try once the first has ended.
    ASSERT_TRUE(job.start([](const voice_asr_whisper::DownloadProgress&) { return quillet::Result<void>{}; }));
    EXPECT_TRUE(take_when_done(job));
}
