// The worker capturing for real: the default microphone is the harness's virtual one, into which
// the test plays espeak-ng speech while the utterance is held.
#include <gtest/gtest.h>

#include "dictate/worker_fixture.h"
#include "support/desktop.h"
#include "support/process.h"

namespace dictate_test {
namespace {

class WorkerMic : public WorkerFixture {};

TEST_F(WorkerMic, SpeechFromTheVirtualMicrophoneBecomesTheTranscript) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false, .mic = true}));
    // 100 ms of silence first: the virtual microphone may swallow the first milliseconds.
    const auto raw = dir_ / "raw.wav";
    const auto wav = dir_ / "speech.wav";
    auto made = testing_support::run_process({"/usr/bin/espeak-ng", "-w", raw.string(), "please call me tomorrow"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    made = testing_support::run_process(
        {"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string(), "pad", "0.1", "0.2"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    auto s = setup();
    s.deps.microphone = platform::default_microphone();
    auto worker = dictate::spawn_worker(std::move(s));
    ASSERT_TRUE(worker) << worker.error().chain();
    const auto out = lines_->take_out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("mic: ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(" Hz / "), std::string::npos) << out[0];

    // Held with nothing playing: silence, never sent to the recogniser.
    worker->send(dictate::ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(m && std::holds_alternative<dictate::Listening>(*m)) << (m ? dictate::debug_form(*m) : "");
    worker->send(dictate::ToWorker::Stop);
    m = next(*worker);
    EXPECT_TRUE(m && std::holds_alternative<dictate::NothingHeard>(*m)) << (m ? dictate::debug_form(*m) : "");

    worker->send(dictate::ToWorker::Start);
    m = next(*worker);
    ASSERT_TRUE(m && std::holds_alternative<dictate::Listening>(*m)) << (m ? dictate::debug_form(*m) : "");
    std::string why;
    ASSERT_TRUE(desktop->play(wav, why)) << why;
    worker->send(dictate::ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(m && std::holds_alternative<dictate::Transcript>(*m)) << (m ? dictate::debug_form(*m) : "");
    const auto& t = std::get<dictate::Transcript>(*m);
    EXPECT_EQ(t.text, "Hello cursor.ai world.");
    EXPECT_GE(t.capture, std::chrono::milliseconds(1500));  // the speech was held for its whole length
}

}  // namespace
}  // namespace dictate_test
