// Cuts an utterance into pieces at the speaker's pauses while it is still being spoken, so that the
// recogniser can work on the first sentences while the user says the next ones. Fed the 16 kHz
// samples as they are captured; judges them 10 ms at a time with the voice-activity detector.
//
// A cut falls only inside silence and splits the audio without overlap, so nothing is recognised
// twice: after a pause of CUT_PAUSE following at least MIN_SPEECH of speech, the cut goes into the
// middle of that pause. A piece never grows past MAX_SEGMENT: if nobody pauses, it is cut at the
// quietest 100 ms of its last 5 s.
//
// Early start: once EARLY_PAUSE of silence follows speech, the audio up to the middle of a pause
// that long is offered as the likely last piece, so that a release soon after the last word finds
// it recognised already. The silence counts from where the voice ended: the detector goes on
// calling a few quiet frames after the last word voice, and those count as silence. The offer
// stands while no voice comes back; if the pause grows into a cut, the cut piece is the offered
// one with at most some more silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace voice_audio {

// The segmenter's rules, in 10 ms frames.
struct SegmenterRules {
    std::size_t cut_pause = 60;      // 0.6 s of silence makes a cut...
    std::size_t min_speech = 300;    // ...after 3 s from the piece's first voice to the pause
    std::size_t early_pause = 30;    // 0.3 s of silence makes an offer
    std::size_t max_segment = 2800;  // 28 s
    std::size_t quiet_search = 500;  // the forced cut looks at the last 5 s...
    std::size_t quiet_span = 10;     // ...for the quietest 100 ms
    // At most this many of the last frames the detector called voice are its lag rather than
    // voice, when they are quieter than the loudest voice of the piece by QUIET_TAIL_DB.
    std::size_t quiet_tail = 20;
};

// How much quieter than the loudest voice of a piece a frame at its end must be to count as the
// detector's lag after the voice ended.
inline constexpr double QUIET_TAIL_DB = 40.0;

// A piece of the utterance: its samples and where they start in the utterance.
struct SpeechSegment {
    std::uint64_t start = 0;
    std::vector<std::int16_t> samples;
    std::size_t longest_voiced_run = 0;  // frames
    std::uint64_t voice_end = 0;          // where its last voiced frame ends, in the utterance (start when none)

    std::uint64_t end() const { return start + samples.size(); }
    // Whether the piece holds speech at all, by the silence guard's measure.
    bool heard_voice() const;
};

// Whether the cut `piece` is the offered audio `offer` with at most silence after it, so that
// the offer's recognition serves it.
bool grew_from_offer(const SpeechSegment& piece, const SpeechSegment& offer);

class SpeechSegmenter {
public:
    // Whether a 10 ms frame holds voice; called once per frame, in order.
    using FrameJudge = std::function<bool(std::span<const std::int16_t>)>;

    // With the voice-activity detector as the judge.
    explicit SpeechSegmenter(SegmenterRules rules = {});
    SpeechSegmenter(FrameJudge judge, SegmenterRules rules);

    void feed(std::span<const std::int16_t> samples);

    // The oldest piece cut and not yet taken.
    std::optional<SpeechSegment> take_finished();
    // The standing offer, once: a copy of the pending audio up to the offer point.
    std::optional<SpeechSegment> take_offer();
    // Whether `offer` (from take_offer) is still the whole of the speech that is not cut: no voice
    // came back after it and no cut moved past its start.
    bool offer_holds(const SpeechSegment& offer) const;
    // Whether the pause after `offer` grew into a cut before the voice came back: a piece cut and
    // not yet taken is the offered audio with at most silence after it, so the offer's
    // recognition serves that piece whatever is said next.
    bool offer_was_cut(const SpeechSegment& offer) const;
    // Whether voice was heard after `position` (in the utterance).
    bool voice_after(std::uint64_t position) const { return voice_end_ > position; }
    // Everything not cut yet, at the end of the utterance (a trailing part of a frame included);
    // the segmenter is empty afterwards and its positions continue.
    SpeechSegment finish();

    // Samples fed so far, and samples held (pending plus finished and not taken).
    std::uint64_t fed() const { return fed_; }
    std::size_t held() const;

private:
    struct Frame {
        bool voiced = false;
        double energy = 0.0;  // mean square
    };
    void judge_frame();
    void cut(std::size_t frames);
    void restate();
    std::size_t quiet_tail(std::size_t last_voiced) const;
    SpeechSegment piece(std::size_t frames) const;

    FrameJudge judge_;
    SegmenterRules rules_;
    std::uint64_t fed_ = 0;
    // The audio not cut yet, from `pending_start_`; `frames_` judges its whole frames.
    std::uint64_t pending_start_ = 0;
    std::vector<std::int16_t> pending_;
    std::vector<Frame> frames_;
    // Within the pending audio: the first voiced frame, the silence after the last voice as the
    // detector judged it, and the frames before that silence that were the detector's lag.
    std::optional<std::size_t> first_voice_;
    std::size_t silence_run_ = 0;
    std::size_t lag_frames_ = 0;
    double loudest_voice_ = 0.0;  // mean square of the loudest voiced frame since the first voice
    std::uint64_t voice_end_ = 0;  // where the last voiced frame ends, in the utterance
    bool offer_ready_ = false;      // an offer was made for the current pause and not taken
    std::size_t offer_frames_ = 0;  // its length
    std::deque<SpeechSegment> finished_;
};

}  // namespace voice_audio
