// How much finished speech is waiting for its text: the utterances handed to the recogniser and
// not yet answered, and their audio. Recording never waits for recognition, so without a bound a
// user pressing again and again on a slow machine would pile up minutes of audio; beyond the
// bound a press is refused out loud instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace dictate {

inline constexpr std::size_t MAX_WAITING_UTTERANCES = 8;
inline constexpr std::chrono::seconds MAX_WAITING_AUDIO{240};

// Shared by the main thread (which asks `full` at a press) and the worker (which adds an
// utterance when its recording ends and removes it once answered).
class RecognitionBacklog {
public:
    void add(std::size_t samples);
    void remove(std::size_t samples);

    std::size_t utterances() const { return utterances_.load(); }
    std::size_t samples() const { return samples_.load(); }
    // At MAX_WAITING_UTTERANCES or at MAX_WAITING_AUDIO of 16 kHz samples.
    bool full() const;

private:
    std::atomic<std::size_t> utterances_{0};
    std::atomic<std::size_t> samples_{0};
};

// The line for a refused press, naming what is waiting.
std::string backlog_full_line(std::size_t utterances, std::size_t samples);

}  // namespace dictate
