// Recognising an utterance while it is spoken, against a recogniser that answers from a script and
// records the prompt of every decode: speech made by espeak-ng with pauses, fed as the microphone
// would, the key released when the test says so.
#include "app/dictate/live_recognition.h"

#include <gtest/gtest.h>

#include <future>

#include "base/thread.h"
#include "dictate/fake_recogniser.h"
#include "dictate/worker_fixture.h"

namespace dictate_test {
namespace {

using namespace std::chrono_literals;
using voice_core::WordConfidence;

std::vector<std::int16_t> silence(double secs) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(secs * 16000), 0);
}

class LiveRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        // Each sentence lasts more than the 3 s of speech a cut needs, and has no pause of its own.
        for (const char* text : {"the quarterly report is due at the end of next week so send your numbers",
                                 "we will meet on thursday afternoon in the large room on the third floor",
                                 "remember to bring printed copies of the budget and the launch schedule"}) {
            sentences_.push_back(spoken(text, dir_.path()));
        }
        short_ = spoken("call me back", dir_.path());
    }

    // A test that failed while a recognition was held leaves nothing waiting for it.
    void TearDown() override {
        shared_->hold(false);
        take_.cancel();
    }

    void answer(std::vector<std::vector<std::string>> scripts) {
        std::lock_guard lock(shared_->mutex);
        for (const auto& words : scripts) {
            std::vector<WordConfidence> w;
            for (const auto& word : words) w.push_back({word, 1.0f});
            shared_->answers.push_back(std::move(w));
        }
    }

    void start() {
        result_ = std::async(std::launch::async,
                             [this] { return dictate::recognise_while_speaking(take_, recogniser_, stopping_); });
    }

    // In blocks of 100 ms, as the microphone delivers them.
    void say(const std::vector<std::int16_t>& pcm) {
        for (std::size_t i = 0; i < pcm.size(); i += 1600)
            take_.append(std::span<const std::int16_t>(pcm).subspan(i, std::min<std::size_t>(1600, pcm.size() - i)));
    }

    // Waits until the recogniser has been asked `n` times (finished or under way).
    bool asked(int n) {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, 60s, [&] { return shared_->finalized + shared_->finalizing >= n; });
    }

    // Waits until `n` recognitions have been given up.
    bool abandoned(int n) {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, 60s, [&] { return shared_->abandoned >= n; });
    }

    dictate::LiveOutcome release() {
        take_.release(1s, std::nullopt);
        EXPECT_EQ(result_.wait_for(60s), std::future_status::ready);
        return result_.get();
    }

    std::vector<std::string> prompts() {
        std::lock_guard lock(shared_->mutex);
        return shared_->prompts;
    }

    testing_support::TempDir dir_;
    std::vector<std::vector<std::int16_t>> sentences_;
    std::vector<std::int16_t> short_;
    std::shared_ptr<FakeRecogniser::Shared> shared_ = std::make_shared<FakeRecogniser::Shared>();
    FakeRecogniser recogniser_{shared_};
    dictate::LiveTake take_{120 * 16000};
    std::atomic<bool> stopping_{false};
    std::future<dictate::LiveOutcome> result_;
};

TEST_F(LiveRecognition, EachPieceIsPromptedWithTheTextBeforeIt) {
    answer({{"Alpha", "beta."}, {"gamma"}, {"delta."}});
    start();
    say(sentences_[0]);
    say(silence(0.8));
    say(sentences_[1]);
    say(silence(0.8));
    // The first two sentences are recognised while the third is spoken.
    ASSERT_TRUE(asked(2));
    say(sentences_[2]);
    say(silence(0.5));
    const auto outcome = release();

    ASSERT_EQ(outcome.end, dictate::LiveOutcome::End::Released);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "Alpha beta. gamma delta.");
    EXPECT_EQ(prompts(), (std::vector<std::string>{"", "Alpha beta.", "Alpha beta. gamma"}));
    {
        std::lock_guard lock(shared_->mutex);
        EXPECT_EQ(shared_->pieces, (std::vector<bool>{true, true, true})) << "each decode is sized to its piece";
    }
    EXPECT_EQ(outcome.samples, sentences_[0].size() + sentences_[1].size() + sentences_[2].size() +
                                   silence(0.8).size() * 2 + silence(0.5).size());
    // The first piece's recognition ended before the second's began, so before the release.
    EXPECT_GE(outcome.early_samples, sentences_[0].size());
    EXPECT_EQ(outcome.capture, 1s);
}

TEST_F(LiveRecognition, SpeechResumingAfterAnEarlyStartDropsThatWork) {
    answer({{"dropped"}, {"kept", "whole."}});
    start();
    say(short_);
    say(silence(0.45));
    // The pause was offered as the end and recognised; then the speaker goes on.
    ASSERT_TRUE(asked(1));
    say(short_);
    say(silence(0.1));
    const auto outcome = release();

    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "kept whole.");
    EXPECT_EQ(prompts(), (std::vector<std::string>{"", ""}));
    std::lock_guard lock(shared_->mutex);
    // The second decode had everything: both phrases and the pause between them.
    ASSERT_EQ(shared_->fed.size(), 2u);
    EXPECT_GE(shared_->fed[1].size(), short_.size() * 2 + silence(0.45).size());
}

TEST_F(LiveRecognition, AReleaseDuringTheEarlyRecognitionWaitsForIt) {
    answer({{"call", "me", "back."}});
    shared_->hold(true);
    start();
    say(short_);
    say(silence(0.4));
    ASSERT_TRUE(asked(1));
    say(silence(0.2));
    take_.release(2s, std::nullopt);
    shared_->hold(false);
    ASSERT_EQ(result_.wait_for(60s), std::future_status::ready);
    const auto outcome = result_.get();

    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "call me back.");
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->finalized, 1) << "the offered piece is all there was: nothing is recognised twice";
    EXPECT_EQ(outcome.early_samples, 0u) << "its recognition ended after the release";
}

// The offered piece is being recognised when the speaker goes on: the recognition is given up at
// once instead of running to its end, and the whole phrase is recognised after the release.
TEST_F(LiveRecognition, VoiceComingBackGivesTheEarlyStartUp) {
    answer({{"kept", "whole."}});
    shared_->hold(true);
    start();
    say(short_);
    say(silence(0.45));
    ASSERT_TRUE(asked(1));
    say(short_);
    ASSERT_TRUE(abandoned(1)) << "the early recognition was not given up";
    shared_->hold(false);
    say(silence(0.1));
    const auto outcome = release();

    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "kept whole.");
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->finalized, 1);
    ASSERT_EQ(shared_->fed.size(), 2u);
    EXPECT_GE(shared_->fed[1].size(), short_.size() * 2 + silence(0.45).size());
}

// A recognition under way when the take is cancelled, or when the worker stops, is given up.
TEST_F(LiveRecognition, CancellingTheTakeGivesItsRecognitionUp) {
    int round = 0;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "the worker stops" : "the take is cancelled");
        ++round;
        shared_->hold(true);
        stopping_.store(false);
        dictate::LiveTake take(120 * 16000);
        auto result = std::async(std::launch::async, [&] {
            return dictate::recognise_while_speaking(take, recogniser_, stopping_);
        });
        take.append(sentences_[0]);
        take.append(silence(0.8));
        // The pause is being recognised (every earlier round's recognition was given up).
        ASSERT_TRUE(asked(1));
        if (stop) {
            stopping_.store(true);
        } else {
            take.cancel();
        }
        ASSERT_TRUE(abandoned(round)) << "the recognition ran on";
        ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(result.get().end, dictate::LiveOutcome::End::Cancelled);
        shared_->hold(false);
    }
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->finalized, 0);
}

// The pause after the last sentence grows into a cut before the release: the cut piece is the
// offered one with silence after it, so the early result stands and nothing more is recognised.
TEST_F(LiveRecognition, APauseGrownIntoACutKeepsTheEarlyResult) {
    answer({{"only", "once."}});
    start();
    say(sentences_[0]);
    say(silence(1.0));
    ASSERT_TRUE(asked(1));
    const auto outcome = release();

    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "only once.");
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->finalized, 1);
}

// The speaker pauses long enough for a cut and goes on while the offered piece is still being
// recognised: that recognition is the cut piece's, so it runs to its end and serves it, and the
// piece is recognised once.
TEST_F(LiveRecognition, VoiceComingBackAfterACutKeepsTheEarlyRecognition) {
    answer({{"first."}, {"second."}});
    shared_->hold(true);
    start();
    // The sentence ends in about 0.3 s of silence of its own: with 0.1 s more, the pause is
    // offered as the end; while that is recognised, it grows into a cut.
    say(sentences_[0]);
    say(silence(0.1));
    ASSERT_TRUE(asked(1));
    say(silence(0.35));
    say(sentences_[1]);
    say(silence(0.1));
    int checks = 0;
    {
        std::lock_guard lock(shared_->mutex);
        checks = shared_->abandon_checks;
    }
    // Each check takes up to a second of the new audio: well before this many, the held
    // recognition has seen the voice come back.
    {
        std::unique_lock lock(shared_->mutex);
        ASSERT_TRUE(shared_->changed.wait_for(lock, 60s, [&] { return shared_->abandon_checks >= checks + 20; }));
        EXPECT_EQ(shared_->abandoned, 0) << "the cut piece's recognition was given up";
    }
    shared_->hold(false);
    const auto outcome = release();

    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.transcript.text, "first. second.");
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->finalized, 2);
    ASSERT_EQ(shared_->fed.size(), 2u);
    // The first decode had the first sentence only, the second the second sentence only.
    EXPECT_LT(shared_->fed[0].size(), sentences_[0].size() + silence(0.45).size());
    EXPECT_GE(shared_->fed[1].size(), sentences_[1].size() + silence(0.1).size());
    EXPECT_LT(shared_->fed[1].size(), sentences_[1].size() + silence(0.8).size());
}

TEST_F(LiveRecognition, CancelAndFailure) {
    start();
    say(short_);
    take_.cancel();
    ASSERT_EQ(result_.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(result_.get().end, dictate::LiveOutcome::End::Cancelled);

    dictate::LiveTake failing(16000 * 120);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->fail_next = voice_core::AsrError::engine("boom");
    }
    failing.append(short_);
    failing.release(1s, std::nullopt);
    const auto outcome = dictate::recognise_while_speaking(failing, recogniser_, stopping_);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->message, "boom");
}

// A recogniser far behind: the take keeps the most recent audio within its capacity, dropping a
// tenth more at a time, and counts everything captured.
TEST(LiveTake, KeepsTheMostRecentAudioWithinItsCapacity) {
    dictate::LiveTake take(1000);
    std::vector<std::int16_t> block(160);
    for (int i = 0; i < 10; ++i) {
        std::fill(block.begin(), block.end(), static_cast<std::int16_t>(i));
        take.append(block);
    }
    auto update = take.next(0ms);
    EXPECT_EQ(update.total, 1600u);
    EXPECT_EQ(update.state, dictate::LiveTake::State::Recording);
    ASSERT_LE(update.samples.size(), 1000u);
    ASSERT_GE(update.samples.size(), 900u - 160u);
    EXPECT_EQ(update.samples.back(), 9);
    EXPECT_TRUE(take.next(0ms).samples.empty()) << "taken once";

    take.append(block);
    take.release(2s, std::nullopt);
    take.append(block);  // after the release: not part of the take
    update = take.next(0ms);
    EXPECT_EQ(update.state, dictate::LiveTake::State::Released);
    EXPECT_EQ(update.samples.size(), 160u);
    EXPECT_EQ(update.total, 1760u);
    EXPECT_EQ(update.capture, 2s);
    EXPECT_TRUE(take.released());
}

// Taken a bounded step at a time, the audio keeps its order and the end of a released take comes
// with its last samples.
TEST(LiveTake, HandsOutAtMostAStepAndTheEndWithTheLastOfIt) {
    dictate::LiveTake take(100000);
    std::vector<std::int16_t> block(2500);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i % 1000);
    take.append(block);
    take.release(1s, std::nullopt);
    std::vector<std::int16_t> got;
    std::vector<std::size_t> sizes;
    for (;;) {
        auto update = take.next(0ms, 1000);
        got.insert(got.end(), update.samples.begin(), update.samples.end());
        sizes.push_back(update.samples.size());
        if (update.state == dictate::LiveTake::State::Released) break;
        ASSERT_EQ(update.state, dictate::LiveTake::State::Recording);
        ASSERT_LT(sizes.size(), 10u);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(got, block);
    EXPECT_EQ(take.next(0ms, 0).state, dictate::LiveTake::State::Released);

    dictate::LiveTake cancelled(100000);
    cancelled.append(block);
    EXPECT_EQ(cancelled.next(0ms, 1000).samples.size(), 1000u);
    cancelled.cancel();
    const auto update = cancelled.next(0ms, 1000);
    EXPECT_EQ(update.state, dictate::LiveTake::State::Cancelled) << "at once";
    EXPECT_TRUE(update.samples.empty());
}

TEST(PiecePrompt, KeepsTheEndOfTheTextFromAWord) {
    EXPECT_EQ(dictate::piece_prompt("  Hello there. "), "Hello there.");
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "word" + std::to_string(i) + " ";
    const std::string prompt = dictate::piece_prompt(long_text);
    EXPECT_LE(prompt.size(), dictate::PROMPT_BYTES);
    EXPECT_EQ(prompt.substr(prompt.size() - 7), "word199");
    EXPECT_EQ(prompt.rfind("word", 0), 0u) << prompt;
}

}  // namespace
}  // namespace dictate_test
