// Cutting an utterance at its pauses while it is spoken: the rules on generated tone bursts and
// silence (judged by loudness, so every position is exact), then the real detector on speech made
// by espeak-ng with pauses between the sentences.
#include "audio/speech_segmenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/decode.h"
#include "audio/voice_activity.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using voice_audio::SpeechSegment;
using voice_audio::SpeechSegmenter;

constexpr std::size_t RATE = 16000;

std::size_t at(double secs) { return static_cast<std::size_t>(std::llround(secs * RATE)); }

// A piece of the scripted recording: a tone of `amplitude` (0 is silence) for `secs`.
struct Part {
    double secs;
    int amplitude;
};
constexpr int SPEECH = 8000;
constexpr int QUIET = 3000;

std::vector<std::int16_t> render(const std::vector<Part>& parts) {
    std::vector<std::int16_t> out;
    for (const auto& p : parts) {
        const std::size_t n = at(p.secs);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(static_cast<std::int16_t>(p.amplitude * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(out.size()) / RATE)));
    }
    return out;
}

// Loud frames are voice.
bool loud(std::span<const std::int16_t> frame) {
    double sum = 0.0;
    for (const auto s : frame) sum += std::abs(static_cast<double>(s));
    return sum / static_cast<double>(frame.size()) > 500.0;
}

SpeechSegmenter scripted() { return SpeechSegmenter(loud, voice_audio::SegmenterRules{}); }

// Feeds in 100 ms blocks, as the microphone delivers them, and collects the pieces cut meanwhile.
std::vector<SpeechSegment> feed_all(SpeechSegmenter& s, const std::vector<std::int16_t>& pcm) {
    std::vector<SpeechSegment> pieces;
    for (std::size_t i = 0; i < pcm.size(); i += 1600) {
        s.feed(std::span<const std::int16_t>(pcm).subspan(i, std::min<std::size_t>(1600, pcm.size() - i)));
        while (auto p = s.take_finished()) pieces.push_back(std::move(*p));
    }
    return pieces;
}

struct Span {
    std::size_t start, end;
    bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << "[" << s.start << ", " << s.end << ")"; }

std::vector<Span> spans(const std::vector<SpeechSegment>& pieces) {
    std::vector<Span> out;
    for (const auto& p : pieces) out.push_back({static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.end())});
    return out;
}

TEST(SpeechSegmenter, CutsAtPauses) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<Span> cut;  // the pieces finished while feeding; the rest comes at finish
    };
    const Case cases[] = {
        {"a pause after 4 s of speech is cut in its middle",
         {{4.0, SPEECH}, {1.0, 0}, {2.0, SPEECH}},
         {{0, at(4.3)}}},
        {"a pause of 0.5 s is too short to cut", {{4.0, SPEECH}, {0.5, 0}, {2.0, SPEECH}}, {}},
        {"2 s of speech before a pause is too little to cut", {{2.0, SPEECH}, {1.0, 0}, {2.0, SPEECH}}, {}},
        {"silence before the speech does not count as speech",
         {{2.0, 0}, {2.5, SPEECH}, {1.0, 0}, {2.0, SPEECH}},
         {}},
        {"four sentences with 0.7 s pauses",
         {{3.5, SPEECH}, {0.7, 0}, {3.5, SPEECH}, {0.7, 0}, {3.5, SPEECH}, {0.7, 0}, {3.5, SPEECH}},
         {{0, at(3.8)}, {at(3.8), at(8.0)}, {at(8.0), at(12.2)}}},
        {"nobody pauses: a piece stops at 28 s in the quietest 100 ms of its last 5 s",
         {{25.0, SPEECH}, {0.1, QUIET}, {10.0, SPEECH}},
         {{0, at(25.05)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechSegmenter s = scripted();
        const auto pcm = render(c.parts);
        const auto pieces = feed_all(s, pcm);
        EXPECT_EQ(spans(pieces), c.cut);
        // Nothing is lost or doubled: the pieces and the rest tile the utterance.
        const SpeechSegment rest = s.finish();
        std::vector<std::int16_t> joined;
        for (const auto& p : pieces) joined.insert(joined.end(), p.samples.begin(), p.samples.end());
        EXPECT_EQ(rest.start, joined.size());
        joined.insert(joined.end(), rest.samples.begin(), rest.samples.end());
        EXPECT_EQ(joined, pcm);
        for (const auto& p : pieces) {
            EXPECT_TRUE(p.heard_voice());
            EXPECT_LE(p.samples.size(), at(28.0));
        }
    }
}

TEST(SpeechSegmenter, NeverGrowsPast28Seconds) {
    SpeechSegmenter s = scripted();
    const auto pcm = render({{70.0, SPEECH}});
    const auto pieces = feed_all(s, pcm);
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& p : pieces) {
        EXPECT_LE(p.samples.size(), at(28.0));
        EXPECT_GE(p.samples.size(), at(23.0));
    }
    // What is held is the audio not yet cut, never the whole utterance.
    EXPECT_LE(s.held(), at(28.0));
}

TEST(SpeechSegmenter, EarlyStart) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool offered;
        Span offer;
        bool holds;     // after all of `parts`
        bool was_cut;   // the offer became a finished piece
    };
    const Case cases[] = {
        {"0.2 s of silence makes no offer", {{1.0, SPEECH}, {0.2, 0}}, false, {}, false, false},
        {"0.35 s of silence offers everything up to 0.3 s into the pause",
         {{1.0, SPEECH}, {0.35, 0}},
         true,
         {0, at(1.3)},
         true,
         false},
        {"speech resuming withdraws the offer", {{1.0, SPEECH}, {0.4, 0}, {0.5, SPEECH}}, true, {0, at(1.3)}, false, false},
        {"a short piece keeps its offer through a long pause", {{1.0, SPEECH}, {1.5, 0}}, true, {0, at(1.3)}, true, false},
        {"a pause that grows into a cut yields the offered piece",
         {{4.0, SPEECH}, {0.4, 0}, {0.5, 0}, {1.0, SPEECH}},
         true,
         {0, at(4.3)},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechSegmenter s = scripted();
        // The offer is taken as soon as it stands, as the worker does when it is idle.
        std::optional<SpeechSegment> offer;
        std::vector<SpeechSegment> pieces;
        const auto pcm = render(c.parts);
        for (std::size_t i = 0; i < pcm.size(); i += 160) {
            s.feed(std::span<const std::int16_t>(pcm).subspan(i, std::min<std::size_t>(160, pcm.size() - i)));
            if (!offer) offer = s.take_offer();
            while (auto p = s.take_finished()) pieces.push_back(std::move(*p));
        }
        ASSERT_EQ(offer.has_value(), c.offered);
        if (!offer) continue;
        EXPECT_EQ(spans({*offer}), std::vector<Span>{c.offer});
        EXPECT_EQ(s.offer_holds(*offer), c.holds);
        EXPECT_EQ(!pieces.empty() && spans({pieces.front()}) == spans({*offer}), c.was_cut);
        EXPECT_FALSE(s.take_offer()) << "an offer is made once per pause";
    }
}

// A detector that goes on calling 150 ms of silence voice after each loud frame, as the real one
// lags the end of a word: the offer's 0.3 s of silence count from where the loudness ended.
TEST(SpeechSegmenter, TheEarlyStartCountsFromTheEndOfTheVoice) {
    constexpr std::size_t LAG = 15;
    struct Case {
        const char* name;
        std::vector<Part> parts;
        Span offer;
        std::optional<Span> cut;  // the piece cut in the same pause
    };
    const Case cases[] = {
        {"the lag counts as silence", {{1.0, SPEECH}, {0.35, 0}}, {0, at(1.3)}, std::nullopt},
        {"a quiet ending is still voice", {{1.0, SPEECH}, {0.1, QUIET}, {0.35, 0}}, {0, at(1.4)}, std::nullopt},
        {"a pause that grows into a cut yields the offer and silence after it",
         {{4.0, SPEECH}, {1.0, 0}, {1.0, SPEECH}},
         {0, at(4.3)},
         // The cut stays where the detector puts it: 0.3 s into its own pause.
         Span{0, at(4.0 + 0.15 + 0.3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto since_loud = std::make_shared<std::size_t>(LAG + 1);
        SpeechSegmenter s(
            [since_loud](std::span<const std::int16_t> frame) {
                *since_loud = loud(frame) ? 0 : *since_loud + 1;
                return *since_loud <= LAG;
            },
            voice_audio::SegmenterRules{});
        std::optional<SpeechSegment> offer;
        std::size_t offered_at = 0;
        std::vector<SpeechSegment> pieces;
        const auto pcm = render(c.parts);
        for (std::size_t i = 0; i < pcm.size(); i += 160) {
            s.feed(std::span<const std::int16_t>(pcm).subspan(i, std::min<std::size_t>(160, pcm.size() - i)));
            if (!offer && (offer = s.take_offer())) offered_at = s.fed();
            while (auto p = s.take_finished()) pieces.push_back(std::move(*p));
        }
        ASSERT_TRUE(offer);
        EXPECT_EQ(spans({*offer}), std::vector<Span>{c.offer});
        EXPECT_EQ(offered_at, c.offer.end) << "offered as soon as the silence was long enough";
        if (!c.cut) continue;
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(spans({pieces.front()}), std::vector<Span>{*c.cut});
        EXPECT_LE(pieces.front().voice_end, offer->end()) << "nothing but silence after the offer";
        EXPECT_TRUE(std::equal(offer->samples.begin(), offer->samples.end(), pieces.front().samples.begin()));
        EXPECT_TRUE(s.voice_after(offer->end())) << "the next sentence";
    }
}

TEST(SpeechSegmenter, ReleaseWhileTheOfferIsRecognised) {
    SpeechSegmenter s = scripted();
    s.feed(render({{2.0, SPEECH}, {0.4, 0}}));
    const auto offer = s.take_offer();
    ASSERT_TRUE(offer);
    // More silence arrives while the offer is being recognised, then the key is released: the
    // offer is still the whole of the speech, and the rest is the same audio plus silence.
    s.feed(render({{0.3, 0}}));
    EXPECT_TRUE(s.offer_holds(*offer));
    const SpeechSegment rest = s.finish();
    EXPECT_EQ(rest.start, offer->start);
    ASSERT_GE(rest.samples.size(), offer->samples.size());
    EXPECT_TRUE(std::equal(offer->samples.begin(), offer->samples.end(), rest.samples.begin()));
    EXPECT_EQ(s.held(), 0u);
}

// The real detector on speech: every cut lands inside one of the pauses put between sentences.
TEST(SpeechSegmenter, SpokenSentencesAreCutInsideTheirPauses) {
    testing_support::TempDir dir;
    const std::vector<std::string> sentences = {
        "the quarterly report is due at the end of next week so please send me your numbers",
        "we will meet on thursday afternoon in the large conference room on the third floor",
        "remember to bring the printed copies of the budget and the schedule for the launch",
    };
    std::vector<std::int16_t> pcm;
    std::vector<Span> pauses;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto wav = (dir.path() / ("s" + std::to_string(i) + ".wav")).string();
        const auto spoke = testing_support::run_process({"/usr/bin/espeak-ng", "-w", wav, sentences[i]});
        ASSERT_EQ(spoke.exit_code, 0) << spoke.err;
        auto speech = voice_audio::decode_wav_file(wav);
        ASSERT_TRUE(speech);
        pcm.insert(pcm.end(), speech->begin(), speech->end());
        if (i + 1 < sentences.size()) {
            pauses.push_back({pcm.size(), pcm.size() + at(1.0)});
            pcm.insert(pcm.end(), at(1.0), 0);
        }
    }
    SpeechSegmenter s;
    const auto pieces = feed_all(s, pcm);
    ASSERT_EQ(pieces.size(), pauses.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(pieces[i].end(), pauses[i].start);
        EXPECT_LT(pieces[i].end(), pauses[i].end);
        EXPECT_TRUE(pieces[i].heard_voice());
    }
    EXPECT_TRUE(s.finish().heard_voice());
}

#ifdef QUILLET_RECORDED_SPEECH
// A recorded speech: 11 s of a famous address, whose speaker pauses for less than the 0.6 s a cut
// needs. With shorter rules (0.3 s of pause after 1 s of speech) it is cut at three of its pauses,
// only where it is quiet; either way the pieces tile the recording.
TEST(SpeechSegmenter, RecordedSpeechIsCutOnlyWhereItIsQuiet) {
    auto pcm = voice_audio::decode_wav_file(QUILLET_RECORDED_SPEECH);
    ASSERT_TRUE(pcm) << pcm.error().display();
    auto rms = [&](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += static_cast<double>((*pcm)[i]) * (*pcm)[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    const double whole = rms(0, pcm->size());
    voice_audio::SegmenterRules shorter;
    shorter.cut_pause = 30;
    shorter.min_speech = 100;
    shorter.early_pause = 20;
    struct Case {
        const char* name;
        voice_audio::SegmenterRules rules;
        std::size_t cuts;
    };
    const Case cases[] = {{"the dictation rules", {}, 0}, {"shorter pauses", shorter, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechSegmenter s(c.rules);
        const auto pieces = feed_all(s, *pcm);
        const SpeechSegment rest = s.finish();
        EXPECT_EQ(pieces.size(), c.cuts);
        std::vector<std::int16_t> joined;
        for (const auto& p : pieces) {
            SCOPED_TRACE(static_cast<double>(p.end()) / RATE);
            EXPECT_TRUE(p.heard_voice());
            EXPECT_LT(rms(p.end() - at(0.05), p.end() + at(0.05)), whole / 4) << "100 ms around the cut";
            joined.insert(joined.end(), p.samples.begin(), p.samples.end());
        }
        joined.insert(joined.end(), rest.samples.begin(), rest.samples.end());
        EXPECT_EQ(joined, *pcm);
        EXPECT_TRUE(rest.heard_voice());
    }
}
#endif

}  // namespace
