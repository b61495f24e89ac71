#include "audio/voice_activity.h"

#include <algorithm>
#include <memory>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

namespace voice_audio {
namespace {

constexpr int RATE = 16000;

}  // namespace

struct VoiceFrameDetector::Engine {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::AudioFrame frame;
};

VoiceFrameDetector::VoiceFrameDetector() : engine_(std::make_unique<Engine>()) {
    // A fresh processor per utterance: the detector adapts to the noise it has heard, and one
    // utterance's room must not colour the next one's verdict.
    engine_->apm.reset(webrtc::AudioProcessing::Create());
    webrtc::AudioProcessing* apm = engine_->apm.get();
    if (!apm) return;
    webrtc::VoiceDetection* vad = apm->voice_detection();
    vad->Enable(true);
    // Low likelihood: quiet speech (-50 dBFS RMS) still passes, low room noise mostly does not.
    vad->set_likelihood(webrtc::VoiceDetection::kLowLikelihood);
    vad->set_frame_size_ms(10);
    // The detector alone takes steady rumble and hiss for speech (brown noise at -35 dBFS kept it
    // on for 300 ms); judged after the library's high-pass filter and strongest noise
    // suppression, room noise stays under 100 ms while quiet speech keeps its runs.
    apm->high_pass_filter()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh);
    apm->noise_suppression()->Enable(true);
}

VoiceFrameDetector::~VoiceFrameDetector() = default;
VoiceFrameDetector::VoiceFrameDetector(VoiceFrameDetector&&) noexcept = default;
VoiceFrameDetector& VoiceFrameDetector::operator=(VoiceFrameDetector&&) noexcept = default;

bool VoiceFrameDetector::voiced(std::span<const std::int16_t> frame) {
    if (!engine_ || !engine_->apm || frame.size() != VOICE_FRAME) return false;
    engine_->frame.UpdateFrame(0, 0, frame.data(), VOICE_FRAME, RATE, webrtc::AudioFrame::kNormalSpeech,
                               webrtc::AudioFrame::kVadUnknown, 1);
    if (engine_->apm->ProcessStream(&engine_->frame) != webrtc::AudioProcessing::kNoError) return false;
    return engine_->apm->voice_detection()->stream_has_voice();
}

VoiceActivity measure_voice_activity(std::span<const std::int16_t> samples) {
    VoiceActivity activity;
    if (samples.size() < VOICE_FRAME) return activity;
    VoiceFrameDetector detector;
    std::size_t run = 0;
    for (std::size_t at = 0; at + VOICE_FRAME <= samples.size(); at += VOICE_FRAME) {
        ++activity.frames;
        if (detector.voiced(samples.subspan(at, VOICE_FRAME))) {
            ++activity.voiced_frames;
            activity.longest_run = std::max(activity.longest_run, ++run);
        } else {
            run = 0;
        }
    }
    return activity;
}

bool heard_voice(const VoiceActivity& activity) { return activity.longest_run >= MIN_VOICED_RUN; }

bool has_voice(std::span<const std::int16_t> samples) { return heard_voice(measure_voice_activity(samples)); }

}  // namespace voice_audio
