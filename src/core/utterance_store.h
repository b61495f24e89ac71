// The call-order rules every LocalAsr shares, kept in one place so that each recogniser only has
// to decode: an armed flag plus the ring buffer the utterance is kept in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.h"
#include "core/asr.h"
#include "core/ring_buffer.h"

namespace voice_core {

class UtteranceStore {
public:
    explicit UtteranceStore(std::size_t capacity_samples) : buffer_(capacity_samples) {}

    // start_utterance: arm and forget earlier samples.
    void start();

    // feed_pcm: samples fed while idle stay until the next start().
    void feed(std::span<const std::int16_t> samples) { buffer_.push(samples); }

    // The first half of finalize: NotStarted when idle, NoAudio (still armed) when nothing was
    // fed, otherwise disarms and hands back the audio to decode. The recogniser stays disarmed
    // whether or not its decode then succeeds.
    quillet::Expected<std::vector<std::int16_t>, AsrError> take_for_decode();

    bool armed() const { return armed_; }
    const PcmRingBuffer& buffer() const { return buffer_; }

private:
    PcmRingBuffer buffer_;
    bool armed_ = false;
};

}  // namespace voice_core
