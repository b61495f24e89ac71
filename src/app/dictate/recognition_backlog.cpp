/*
 * Keeps two running totals of waiting speech and turns them into the refusal check and its
 * message.
 */
#include "app/dictate/recognition_backlog.h"

#include <cstdio>

namespace dictate {
namespace {

constexpr std::size_t SAMPLE_RATE = 16000;

}  // namespace

void RecognitionBacklog::add(std::size_t samples) {
    samples_.fetch_add(samples);
    utterances_.fetch_add(1);
}

// Must get the count its add was given: the totals are unsigned, so subtracting more would wrap to
// a huge number and keep full() true.
void RecognitionBacklog::remove(std::size_t samples) {
    samples_.fetch_sub(samples);
    utterances_.fetch_sub(1);
}

bool RecognitionBacklog::full() const {
    // 240 s at 16000 samples a second gives 3,840,000 samples, which refuse a press even with one
    // utterance waiting.
    const auto audio_limit = static_cast<std::size_t>(MAX_WAITING_AUDIO.count()) * SAMPLE_RATE;
    return utterances_.load() >= MAX_WAITING_UTTERANCES || samples_.load() >= audio_limit;
}

std::string backlog_full_line(std::size_t utterances, std::size_t samples) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(samples) / SAMPLE_RATE);
    return "[not recording: " + std::to_string(utterances) + " utterance(s) with " + seconds +
           " s of audio are still waiting for recognition -- wait for their text, then press again]";
}

}  // namespace dictate
