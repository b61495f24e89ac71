// Whether an utterance holds any speech at all. The recogniser invents text for silence and room
// noise ("Thank you." is a favourite), so a stray tap of the hold key must not reach it. The
// frames are judged by the voice-activity detector of the WebRTC audio-processing library, after
// its high-pass filter and noise suppression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace voice_audio {

struct VoiceActivity {
    std::size_t frames = 0;         // 10 ms frames judged (a trailing partial frame is not)
    std::size_t voiced_frames = 0;  // frames the detector called speech
    std::size_t longest_run = 0;    // longest run of consecutive voiced frames
};

// The detector's frame: 10 ms of 16 kHz audio.
inline constexpr std::size_t VOICE_FRAME = 160;

// The detector fed one frame at a time, for audio judged while it is still being spoken. It adapts
// to the noise it has heard, so one detector serves one utterance.
class VoiceFrameDetector {
public:
    VoiceFrameDetector();
    ~VoiceFrameDetector();
    VoiceFrameDetector(VoiceFrameDetector&&) noexcept;
    VoiceFrameDetector& operator=(VoiceFrameDetector&&) noexcept;

    // Whether a frame of exactly VOICE_FRAME samples holds voice. A frame the library refuses, or
    // any frame when the library could not be set up, counts as no voice.
    bool voiced(std::span<const std::int16_t> frame);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

// Runs the detector over 16 kHz mono samples in 10 ms frames.
VoiceActivity measure_voice_activity(std::span<const std::int16_t> samples);

// The detector fires on clicks and for a few frames at the start of any noise; speech keeps it
// on. 200 ms of consecutive voiced frames is the least that counts as someone speaking (a spoken
// "yes" or "no" gives about 300 ms, speech at -60 dBFS RMS still 280 ms; room noise under 100 ms).
inline constexpr std::size_t MIN_VOICED_RUN = 20;

// At least one run of MIN_VOICED_RUN voiced frames.
bool heard_voice(const VoiceActivity& activity);

// measure_voice_activity then heard_voice.
bool has_voice(std::span<const std::int16_t> samples);

}  // namespace voice_audio
