// Many utterances through one worker (the default 40; 200 with QUILLET_DICTATE_CYCLES=200): every Stop gives exactly one transcript, in order, and the
// worker's threads and open files stay as they were after the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dictate/worker_fixture.h"

namespace dictate_test {
namespace {

namespace fs = std::filesystem;

// Each cycle is one real decode of the smallest scripted model, about 0.5 s on two cores; the full
// 200 run in bench/worker_memory.sh, which also watches the resident memory.
constexpr int DEFAULT_CYCLES = 40;

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

class Cycles : public WorkerFixture {};

// QUILLET_DICTATE_CYCLES changes the count for a longer run by hand.
int cycles() {
    const char* v = std::getenv("QUILLET_DICTATE_CYCLES");
    return v != nullptr && std::atoi(v) > 1 ? std::atoi(v) : DEFAULT_CYCLES;
}

TEST_F(Cycles, UtterancesInOrderWithoutGrowth) {
    const int CYCLES = cycles();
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
