// What the main thread and the dictation worker say to each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dictate {

// Commands to the worker.
enum class ToWorker {
    Start,   // begin an utterance (hold key pressed, or toggle switched on)
    Stop,    // end the utterance and transcribe it
    Cancel,  // end the utterance and throw it away
};

using WorkerDuration = std::chrono::steady_clock::duration;

// The length of `samples` of 16 kHz audio.
WorkerDuration audio_length(std::uint64_t samples);

// Messages from the worker.
struct Ready {  // startup finished; always the first message on success
    std::string device;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    bool operator==(const Ready&) const = default;
};
struct Failed {  // startup failed (the worker ends), or the microphone failed to start
    std::string text;
    bool operator==(const Failed&) const = default;
};
struct Listening {
    bool operator==(const Listening&) const = default;
};
struct Transcript {
    std::string text;  // normalized
    WorkerDuration capture{};  // from just before the microphone started to the arrival of Stop
    WorkerDuration recognition{};
    WorkerDuration normalization{};
    WorkerDuration audio{};  // how much audio was recorded (at most the last 120 s)
    // When recognised while speaking: how much of the audio was recognised before the release.
    std::optional<WorkerDuration> early_audio{};
    bool operator==(const Transcript&) const = default;
};
struct NothingHeard {
    bool operator==(const NothingHeard&) const = default;
};
struct UtteranceFailed {  // this utterance only; the worker carries on
    std::string text;
    bool operator==(const UtteranceFailed&) const = default;
};

using FromWorker = std::variant<Ready, Failed, Listening, Transcript, NothingHeard, UtteranceFailed>;

// "Start", "Stop", "Cancel"
const char* debug_name(ToWorker command);
// The variant's name and fields, for example `Ready { device: "USB Mic", sample_rate: 48000,
// channels: 1 }` or `Transcript { text: "Hello.", capture: 1.2s, recognition: 310ms,
// normalization: 45µs }`.
std::string debug_form(const FromWorker& message);

}  // namespace dictate
