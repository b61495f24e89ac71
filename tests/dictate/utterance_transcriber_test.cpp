/*
 * Exercises one transcriber over a scripted recogniser: audio goes in, and a transcript, a notice
 * that nothing was heard or a failure comes out. Answers are queued in state the test shares with
 * the recogniser, under its mutex, before the call that uses them. The words of the last
 * transcript are carried over as hints for the next utterance.
 */
#include "app/dictate/utterance_transcriber.h"

#include <gtest/gtest.h>

#include "dictate/fake_recogniser.h"
#include "dictate/worker_fixture.h"

namespace dictate_test {
namespace {

class Transcriber : public ::testing::Test {
protected:
    // The audio needs real speech in it: silence is turned away before the recogniser, and the
    // queued answer would go unused.
    void SetUp() override { speech_ = spoken("three little words", dir_.path()); }

    // The inner scope drops the lock before transcribe runs, since holding it could block a
    // recogniser that takes the same mutex.
    dictate::FromWorker run(std::vector<voice_core::WordConfidence> words) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->answers.push_back(std::move(words));
        }
        return transcriber_.transcribe(speech_, voice_core::AppKind::General, std::chrono::milliseconds(5));
    }

    testing_support::TempDir dir_;
    std::vector<std::int16_t> speech_;
    std::shared_ptr<FakeRecogniser::Shared> shared_ = std::make_shared<FakeRecogniser::Shared>();
    // Declared after shared_ and before transcriber_, because each is built from the one before
    // it.
    FakeRecogniser recogniser_{shared_};
    dictate::UtteranceTranscriber transcriber_{recogniser_, {{"Quillet", 1.0f}}, voice_core::default_literal_rules()};
};

TEST_F(Transcriber, ExtraPhrasesAreTheLastTranscriptsWords) {
    EXPECT_TRUE(transcriber_.bias_context(voice_core::AppKind::Code).extra_phrases.empty());
    const auto t = run({{"ship", 1.0f}, {"it", 1.0f}, {"now.", 1.0f}});
    ASSERT_TRUE(std::holds_alternative<dictate::Transcript>(t)) << dictate::debug_form(t);
    EXPECT_EQ(std::get<dictate::Transcript>(t).text, "Ship it now.");
    EXPECT_EQ(std::get<dictate::Transcript>(t).capture, std::chrono::milliseconds(5));

    const voice_core::BiasContext c = transcriber_.bias_context(voice_core::AppKind::Code);
    // The hints come from the finished text, not the recogniser's raw words: "ship" comes back as
    // "Ship", and the full stop stays on "now.".
    EXPECT_EQ(c.extra_phrases, (std::vector<std::string>{"Ship", "it", "now."}));
    EXPECT_EQ(c.terms, (std::vector<voice_core::BiasTerm>{{"Quillet", 1.0f}}));
    EXPECT_EQ(c.app_kind, voice_core::AppKind::Code);

    // Neither an empty transcript nor a failure changes them.
    EXPECT_TRUE(std::holds_alternative<dictate::NothingHeard>(run({})));
    {
        std::lock_guard lock(shared_->mutex);
        shared_->fail_next = voice_core::AsrError::engine("whisper_full_with_state failed");
    }
    const auto failed = transcriber_.transcribe(speech_, voice_core::AppKind::General, {});
    ASSERT_TRUE(std::holds_alternative<dictate::UtteranceFailed>(failed));
    EXPECT_EQ(std::get<dictate::UtteranceFailed>(failed).text,
              "asr finalize: ASR engine error: whisper_full_with_state failed");
    EXPECT_EQ(transcriber_.recent_words(), (std::vector<std::string>{"Ship", "it", "now."}));
}

TEST_F(Transcriber, AudioWithoutVoiceNeverReachesTheRecogniser) {
    // Two seconds of zeros at 16 kHz; the empty buffer below must give the same answer.
    const std::vector<std::int16_t> silence(32000, 0);
    EXPECT_TRUE(std::holds_alternative<dictate::NothingHeard>(transcriber_.transcribe(silence, {}, {})));
    EXPECT_TRUE(std::holds_alternative<dictate::NothingHeard>(transcriber_.transcribe({}, {}, {})));
    std::lock_guard lock(shared_->mutex);
    EXPECT_TRUE(shared_->fed.empty());
}

}  // namespace
}  // namespace dictate_test
