// The call-order rules of a recogniser, exercised through a minimal LocalAsr built the way real
// recognisers are: on UtteranceStore, with a decode step that echoes what it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asr.h"
#include "core/utterance_store.h"

namespace {

using voice_core::AsrError;
using voice_core::LocalTranscript;
using Samples = std::vector<std::int16_t>;

// The store holds both the samples and the armed state, so this class adds no call-order checks of
// its own: an out-of-order finalize() fails inside take_for_decode(). The capacity sets how many
// samples survive a long utterance.
class EchoAsr : public voice_core::LocalAsr {
public:
    explicit EchoAsr(std::size_t capacity) : store_(capacity) {}

    voice_core::AsrCaps caps() const override { return {{"en"}, false, false, true}; }
    void start_utterance() override { store_.start(); }
    void feed_pcm(std::span<const std::int16_t> samples) override { store_.feed(samples); }

    quillet::Expected<LocalTranscript, AsrError> finalize() override {
        // The audio must be taken before the failure switch is looked at. Taking it disarms the
        // store, so a failed decode still ends the utterance; with the two swapped, the samples
        // would stay and the second finalize() in EngineFailureStillDisarms would return them.
        auto audio = store_.take_for_decode();
        if (!audio) return quillet::Unexpected(audio.error());
        if (fail_next_decode) return quillet::Unexpected(AsrError::engine("decoder exploded"));
        std::string text;
        for (const auto s : *audio) {
            // The echo is the samples in decimal with single spaces, so 2, 3, 4, 5 becomes "2 3 4
            // 5" and shows both their order and any loss.
            if (!text.empty()) text.push_back(' ');
            text.append(std::to_string(s));
        }
        return LocalTranscript{text, {}, "en"};
    }

    // Stays set until a test clears it, so it fails later decodes too, not just one. A finalize()
    // that gets no audio returns the store's error first and doesn't reach it.
    bool fail_next_decode = false;

private:
    voice_core::UtteranceStore store_;
};

// Folds both outcomes into one string; the prefixes keep a transcript from passing for an error
// text.
std::string finalize_text(EchoAsr& asr) {
    auto r = asr.finalize();
    return r ? "ok: " + r->text : "error: " + r.error().display();
}

TEST(AsrContract, ErrorDisplayTexts) {
    EXPECT_EQ(AsrError::not_started().display(), "finalize() called before start_utterance()");
    EXPECT_EQ(AsrError::no_audio().display(), "finalize() called with no audio fed");
    EXPECT_EQ(AsrError::engine("bad model").display(), "ASR engine error: bad model");
    EXPECT_EQ(AsrError::abandoned().display(), "recognition given up: its result was no longer wanted");
}

TEST(AsrContract, CallOrder) {
    struct Step {
        enum Op { Start, Feed, Finalize } op;
        Samples samples;
        std::string want;  // for Finalize
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string not_started = "error: finalize() called before start_utterance()";
    const std::string no_audio = "error: finalize() called with no audio fed";
    // Finalizing with no samples leaves the recogniser armed: in the second case the feed of 1, 2
    // needs no new start to give "ok: 1 2". In the last case five samples go into a store of four,
    // so the 1 drops out.
    const Case cases[] = {
        {"finalize on a new recogniser", {{Step::Finalize, {}, not_started}}},
        {"no audio keeps it armed, feeding then succeeds",
         {{Step::Start, {}, ""}, {Step::Finalize, {}, no_audio}, {Step::Feed, {1, 2}, ""},
          {Step::Finalize, {}, "ok: 1 2"}}},
        {"second finalize needs a new start",
         {{Step::Start, {}, ""}, {Step::Feed, {5}, ""}, {Step::Finalize, {}, "ok: 5"},
          {Step::Finalize, {}, not_started}}},
        {"restart discards samples fed before it",
         {{Step::Start, {}, ""}, {Step::Feed, {1, 2}, ""}, {Step::Start, {}, ""}, {Step::Feed, {3}, ""},
          {Step::Finalize, {}, "ok: 3"}}},
        {"samples fed while idle are discarded by the next start",
         {{Step::Feed, {9, 9}, ""}, {Step::Finalize, {}, not_started}, {Step::Start, {}, ""},
          {Step::Finalize, {}, no_audio}}},
        {"an empty feed is no audio", {{Step::Start, {}, ""}, {Step::Feed, {}, ""}, {Step::Finalize, {}, no_audio}}},
        {"feeds append in order and keep the newest",
         {{Step::Start, {}, ""}, {Step::Feed, {1, 2, 3}, ""}, {Step::Feed, {4, 5}, ""}, {Step::Finalize, {}, "ok: 2 3 4 5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because an armed store or leftover samples would change the
        // next outcome.
        EchoAsr asr(4);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& s = c.steps[i];
            switch (s.op) {
                case Step::Start: asr.start_utterance(); break;
                case Step::Feed: asr.feed_pcm(s.samples); break;
                case Step::Finalize: EXPECT_EQ(finalize_text(asr), s.want); break;
            }
        }
    }
}

TEST(AsrContract, EngineFailureStillDisarms) {
    EchoAsr asr(16);
    asr.start_utterance();
    asr.feed_pcm(Samples{1});
    asr.fail_next_decode = true;
    EXPECT_EQ(finalize_text(asr), "error: ASR engine error: decoder exploded");
    // The switch is off for the second call, so its error comes from the disarmed store and not
    // from another failed decode.
    asr.fail_next_decode = false;
    EXPECT_EQ(finalize_text(asr), "error: finalize() called before start_utterance()");
}

}  // namespace
