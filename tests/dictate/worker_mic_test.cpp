// The worker capturing for real: the default microphone is the harness's virtual one, into which
// the test plays espeak-ng speech while the utterance is held.
#include <gtest/gtest.h>

#include "dictate/fake_recogniser.h"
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

// About 20 s of dictation, four sentences with 0.7 s pauses, the key released half a second after
// the last word, recognised while it is spoken: the recogniser gets the four sentences one by one
// (the first three before the release), each once and in order, and the text arrives once.
TEST_F(WorkerMic, ADictationWithPausesIsRecognisedWhileSpokenAndArrivesOnce) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false, .mic = true}));
    const char* sentences[] = {
        "the quarterly report is due at the end of next week so send your numbers",
        "we will meet on thursday afternoon in the large room on the third floor",
        "remember to bring printed copies of the budget and the launch schedule",
        "after that we can all go for lunch at the little place around the corner",
    };
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < std::size(sentences); ++i) {
        const auto raw = dir_ / ("raw" + std::to_string(i) + ".wav");
        const auto part = dir_ / ("part" + std::to_string(i) + ".wav");
        auto made = testing_support::run_process({"/usr/bin/espeak-ng", "-w", raw.string(), sentences[i]});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // Silence before the first sentence (the virtual microphone may swallow the first
        // milliseconds), 0.7 s between sentences, 0.5 s after the last.
        const std::string before = i == 0 ? "0.1" : "0";
        const std::string after = i + 1 == std::size(sentences) ? "0.5" : "0.7";
        made = testing_support::run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16",
                                             part.string(), "pad", before, after});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        parts.push_back(part.string());
    }
    const auto wav = dir_ / "dictation.wav";
    std::vector<std::string> join = {"/usr/bin/sox"};
    join.insert(join.end(), parts.begin(), parts.end());
    join.push_back(wav.string());
    const auto joined = testing_support::run_process(join);
    ASSERT_EQ(joined.exit_code, 0) << joined.err;

    auto shared = std::make_shared<FakeRecogniser::Shared>();
    for (const char* word : {"one", "two", "three", "four."}) shared->answers.push_back({{word, 1.0f}});
    auto s = setup();
    s.deps.microphone = platform::default_microphone();
    s.deps.recogniser = [shared](const voice_asr_whisper::WhisperAsrConfig&)
        -> quillet::Expected<std::unique_ptr<voice_core::LocalAsr>, voice_asr_whisper::WhisperAsrError> {
        return std::unique_ptr<voice_core::LocalAsr>(std::make_unique<FakeRecogniser>(shared));
    };
    s.transcribe_while_speaking = true;
    auto worker = dictate::spawn_worker(std::move(s));
    ASSERT_TRUE(worker) << worker.error().chain();

    worker->send(dictate::ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(m && std::holds_alternative<dictate::Listening>(*m)) << (m ? dictate::debug_form(*m) : "");
    std::string why;
    ASSERT_TRUE(desktop->play(wav, why)) << why;
    worker->send(dictate::ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(m && std::holds_alternative<dictate::Transcript>(*m)) << (m ? dictate::debug_form(*m) : "");
    const auto& t = std::get<dictate::Transcript>(*m);
    EXPECT_EQ(t.text, "One two three four.");
    ASSERT_TRUE(t.early_audio);
    EXPECT_GE(*t.early_audio, std::chrono::seconds(9)) << "the first three sentences before the release";

    std::lock_guard lock(shared->mutex);
    ASSERT_EQ(shared->fed.size(), 4u) << "each sentence recognised once";
    std::size_t fed = 0;
    for (const auto& piece : shared->fed) {
        EXPECT_GE(piece.size(), 3u * 16000) << "a whole sentence";
        fed += piece.size();
    }
    EXPECT_LE(dictate::audio_length(fed), t.audio) << "nothing recognised twice";
    EXPECT_EQ(shared->prompts, (std::vector<std::string>{"", "one", "one two", "one two three"}));
    EXPECT_FALSE(worker->from_worker->try_receive()) << "one answer for one dictation";
}

}  // namespace
}  // namespace dictate_test
