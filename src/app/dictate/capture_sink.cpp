/*
 * Turns each microphone block into a loudness value and stored samples. The sink writes the level
 * to an atomic without a lock, then appends to the store, whose mutex guards both the ring and the
 * current take.
 */
#include "app/dictate/capture_sink.h"

#include <algorithm>
#include <cmath>

namespace dictate {

SharedLevel make_level() { return std::make_shared<std::atomic<float>>(0.0f); }

float block_level(std::span<const std::int16_t> block) {
    if (block.empty()) return 0.0f;
    double sum = 0.0;
    for (const std::int16_t s : block) {
        const double x = static_cast<double>(s) / 32768.0;
        sum += x * x;
    }
    // A steady amplitude of 4096 gives an rms of 0.125 and a level of 0.5; from 8192 upwards the
    // level is pinned at 1.
    const double rms = std::sqrt(sum / static_cast<double>(block.size()));
    return std::clamp(static_cast<float>(rms * 4.0), 0.0f, 1.0f);
}

void SampleStore::append(std::span<const std::int16_t> block) {
    std::lock_guard lock(mutex_);
    if (take_) {
        take_->append(block);
    } else {
        ring_.push(block);
    }
}

void SampleStore::route_to(std::shared_ptr<LiveTake> take) {
    // append() holds this mutex while it writes to a take, so once this returns no block is still
    // going to the previous one.
    std::lock_guard lock(mutex_);
    take_ = std::move(take);
}

void SampleStore::clear() {
    std::lock_guard lock(mutex_);
    ring_.reset();
}

std::vector<std::int16_t> SampleStore::copy() const {
    std::lock_guard lock(mutex_);
    return ring_.replay();
}

std::size_t SampleStore::size() const {
    std::lock_guard lock(mutex_);
    // The written total can exceed what the ring holds: 250 samples written to a capacity of 100
    // count as 100.
    return static_cast<std::size_t>(std::min<std::uint64_t>(ring_.total_written(), ring_.capacity()));
}

voice_audio::PcmSink make_capture_sink(SharedLevel level, std::shared_ptr<SampleStore> samples) {
    return [level = std::move(level), samples = std::move(samples)](std::span<const std::int16_t> block) {
        level->store(block_level(block));
        samples->append(block);
    };
}

}  // namespace dictate
