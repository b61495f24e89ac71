// Where the microphone's 16 kHz blocks go during an utterance: the shared audio level the HUD
// draws, and the utterance's sample store. The sink runs on the audio library's real-time thread,
// so it makes one pass over the block and takes the store's lock only to append.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/dictate/live_take.h"
#include "audio/capture_core.h"
#include "core/ring_buffer.h"

namespace dictate {

// The current audio level in [0, 1]: written by the sink, read by the main thread every tick.
using SharedLevel = std::shared_ptr<std::atomic<float>>;
SharedLevel make_level();

// The level of one block: the root mean square of the samples scaled by 1/32768, in double
// precision, times 4, as a float clamped to [0, 1]. An empty block is 0.
float block_level(std::span<const std::int16_t> block);

// The samples of the utterance in progress. It keeps the most recent `capacity` samples: the
// recogniser decodes at most the last 120 s anyway, so a key held for an hour costs no more
// memory than one held for two minutes.
class SampleStore {
public:
    explicit SampleStore(std::size_t capacity) : ring_(capacity) {}

    void append(std::span<const std::int16_t> block);
    // While a take is set, blocks go to it instead of the store (recognition while speaking);
    // nullptr ends that.
    void route_to(std::shared_ptr<LiveTake> take);
    void clear();
    // The stored samples, oldest first; the store keeps them.
    std::vector<std::int16_t> copy() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    voice_core::PcmRingBuffer ring_;
    std::shared_ptr<LiveTake> take_;
};

// The sink handed to the microphone: stores the block's level, then appends the block.
voice_audio::PcmSink make_capture_sink(SharedLevel level, std::shared_ptr<SampleStore> samples);

}  // namespace dictate
