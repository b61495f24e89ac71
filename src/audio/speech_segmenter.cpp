#include "audio/speech_segmenter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/voice_activity.h"

namespace voice_audio {
namespace {

double mean_square(std::span<const std::int16_t> frame) {
    double sum = 0.0;
    for (const std::int16_t s : frame) sum += static_cast<double>(s) * static_cast<double>(s);
    return frame.empty() ? 0.0 : sum / static_cast<double>(frame.size());
}

}  // namespace

bool SpeechSegment::heard_voice() const { return longest_voiced_run >= MIN_VOICED_RUN; }

bool grew_from_offer(const SpeechSegment& piece, const SpeechSegment& offer) {
    return piece.start == offer.start && piece.end() >= offer.end() && piece.voice_end <= offer.end();
}

SpeechSegmenter::SpeechSegmenter(SegmenterRules rules)
    : SpeechSegmenter(
          [detector = std::make_shared<VoiceFrameDetector>()](std::span<const std::int16_t> frame) {
              return detector->voiced(frame);
          },
          rules) {}

SpeechSegmenter::SpeechSegmenter(FrameJudge judge, SegmenterRules rules) : judge_(std::move(judge)), rules_(rules) {
    // A forced cut needs somewhere to go inside the piece.
    rules_.max_segment = std::max<std::size_t>(rules_.max_segment, 2);
    rules_.quiet_span = std::clamp<std::size_t>(rules_.quiet_span, 1, rules_.max_segment - 1);
    rules_.quiet_search = std::clamp(rules_.quiet_search, rules_.quiet_span, rules_.max_segment - 1);
}

void SpeechSegmenter::feed(std::span<const std::int16_t> samples) {
    // A frame at a time, so that a long stretch fed at once (a recogniser that fell behind) is cut
    // as it goes and the pending audio never holds more than one piece.
    while (!samples.empty()) {
        const std::size_t missing = (frames_.size() + 1) * VOICE_FRAME - pending_.size();
        const std::size_t take = std::min(missing, samples.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        fed_ += take;
        samples = samples.subspan(take);
        if (take == missing) judge_frame();
    }
}

void SpeechSegmenter::judge_frame() {
    const std::size_t index = frames_.size();
    const auto frame = std::span<const std::int16_t>(pending_).subspan(index * VOICE_FRAME, VOICE_FRAME);
    const bool voiced = judge_(frame);
    frames_.push_back({voiced, mean_square(frame)});

    if (voiced) {
        if (!first_voice_) first_voice_ = index;
        silence_run_ = 0;
        lag_frames_ = 0;
        loudest_voice_ = std::max(loudest_voice_, frames_.back().energy);
        voice_end_ = pending_start_ + (index + 1) * VOICE_FRAME;
        // The speaker went on: an offer not taken yet is no longer the last piece.
        offer_ready_ = false;
    } else if (first_voice_) {
        ++silence_run_;
        const std::size_t pause_start = index + 1 - silence_run_;
        const std::size_t middle = pause_start + rules_.cut_pause / 2;
        if (silence_run_ == 1) lag_frames_ = quiet_tail(index - 1);
        if (silence_run_ + lag_frames_ == std::max(rules_.early_pause, lag_frames_ + 1)) {
            offer_ready_ = true;
            // Up to where a cut in this pause would fall, or as far as the pause has come: a pause
            // that grows into a cut yields the offered piece and at most silence after it.
            offer_frames_ = std::min(middle, index + 1);
        }
        if (silence_run_ == rules_.cut_pause && pause_start - *first_voice_ >= rules_.min_speech) {
            cut(middle);
            return;
        }
    }

    if (frames_.size() >= rules_.max_segment) {
        // Nobody paused for long enough: the quietest stretch near the end is the least likely to
        // split a word.
        const std::size_t n = frames_.size();
        std::size_t best = n - rules_.quiet_search;
        double best_energy = -1.0;
        for (std::size_t w = n - rules_.quiet_search; w + rules_.quiet_span <= n; ++w) {
            double energy = 0.0;
            for (std::size_t f = w; f < w + rules_.quiet_span; ++f) energy += frames_[f].energy;
            if (best_energy < 0.0 || energy < best_energy) {
                best = w;
                best_energy = energy;
            }
        }
        cut(std::max<std::size_t>(best + rules_.quiet_span / 2, 1));
    }
}

std::size_t SpeechSegmenter::quiet_tail(std::size_t last_voiced) const {
    const double quiet = loudest_voice_ * std::pow(10.0, -QUIET_TAIL_DB / 10.0);
    std::size_t n = 0;
    // Never back to the first voice: a piece whose voice was all quiet has no lag to take off.
    while (n < rules_.quiet_tail && last_voiced - n > *first_voice_ && frames_[last_voiced - n].voiced &&
           frames_[last_voiced - n].energy < quiet) {
        ++n;
    }
    return n;
}

SpeechSegment SpeechSegmenter::piece(std::size_t frames) const {
    SpeechSegment segment;
    segment.start = pending_start_;
    const std::size_t samples = std::min(frames * VOICE_FRAME, pending_.size());
    segment.samples.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(samples));
    segment.voice_end = segment.start;
    std::size_t run = 0;
    for (std::size_t f = 0; f < std::min(frames, frames_.size()); ++f) {
        run = frames_[f].voiced ? run + 1 : 0;
        segment.longest_voiced_run = std::max(segment.longest_voiced_run, run);
        if (frames_[f].voiced) segment.voice_end = segment.start + (f + 1) * VOICE_FRAME;
    }
    return segment;
}

void SpeechSegmenter::cut(std::size_t frames) {
    frames = std::min(frames, frames_.size());
    finished_.push_back(piece(frames));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * VOICE_FRAME));
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(frames));
    pending_start_ += frames * VOICE_FRAME;
    restate();
}

void SpeechSegmenter::restate() {
    first_voice_.reset();
    silence_run_ = 0;
    lag_frames_ = 0;
    loudest_voice_ = 0.0;
    offer_ready_ = false;
    for (std::size_t f = 0; f < frames_.size(); ++f) {
        if (frames_[f].voiced) {
            if (!first_voice_) first_voice_ = f;
            silence_run_ = 0;
            lag_frames_ = 0;
            loudest_voice_ = std::max(loudest_voice_, frames_[f].energy);
        } else if (first_voice_) {
            if (++silence_run_ == 1) lag_frames_ = quiet_tail(f - 1);
        }
    }
}

std::optional<SpeechSegment> SpeechSegmenter::take_finished() {
    if (finished_.empty()) return std::nullopt;
    SpeechSegment segment = std::move(finished_.front());
    finished_.pop_front();
    return segment;
}

std::optional<SpeechSegment> SpeechSegmenter::take_offer() {
    if (!offer_ready_) return std::nullopt;
    offer_ready_ = false;
    return piece(offer_frames_);
}

bool SpeechSegmenter::offer_holds(const SpeechSegment& offer) const {
    return offer.start == pending_start_ && voice_end_ <= offer.end();
}

bool SpeechSegmenter::offer_was_cut(const SpeechSegment& offer) const {
    return std::any_of(finished_.begin(), finished_.end(),
                       [&](const SpeechSegment& piece) { return grew_from_offer(piece, offer); });
}

SpeechSegment SpeechSegmenter::finish() {
    SpeechSegment rest = piece(frames_.size());
    rest.samples = std::move(pending_);
    pending_.clear();
    frames_.clear();
    pending_start_ += rest.samples.size();
    restate();
    return rest;
}

std::size_t SpeechSegmenter::held() const {
    std::size_t n = pending_.size();
    for (const auto& segment : finished_) n += segment.samples.size();
    return n;
}

}  // namespace voice_audio
