// Many utterances through one worker: every Stop gives exactly one transcript, in order, and the
// worker's threads and open files stay as they were after the first.
#include <gtest/gtest.h>

#include <filesystem>

#include "dictate/worker_fixture.h"

namespace dictate_test {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

class Cycles : public WorkerFixture {};

TEST_F(Cycles, TwoHundredUtterancesInOrderWithoutGrowth) {
    constexpr int CYCLES = 200;
    const auto speech = spoken("ok", dir_.path());
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();

    std::size_t threads_after_first = 0, fds_after_first = 0;
    for (int i = 0; i < CYCLES; ++i) {
        SCOPED_TRACE(i);
        worker->send(dictate::ToWorker::Start);
        auto m = next(*worker);
        ASSERT_TRUE(m && std::holds_alternative<dictate::Listening>(*m)) << (m ? dictate::debug_form(*m) : "");
        deliver(speech);
        worker->send(dictate::ToWorker::Stop);
        m = next(*worker);
        ASSERT_TRUE(m && std::holds_alternative<dictate::Transcript>(*m)) << (m ? dictate::debug_form(*m) : "");
        EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "Hello cursor.ai world.");
        // Nothing doubled: the transcript is the only message of the utterance.
        ASSERT_FALSE(worker->from_worker->try_receive());
        if (i == 0) {
            threads_after_first = entries("/proc/self/task");
            fds_after_first = entries("/proc/self/fd");
        }
    }
    EXPECT_EQ(entries("/proc/self/task"), threads_after_first);
    EXPECT_EQ(entries("/proc/self/fd"), fds_after_first);
    EXPECT_EQ(mic_.starts(), CYCLES);
}

}  // namespace
}  // namespace dictate_test
