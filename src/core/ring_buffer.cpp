#include "core/ring_buffer.h"

#include <algorithm>

namespace voice_core {

PcmRingBuffer::PcmRingBuffer(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1), 0) {}

void PcmRingBuffer::push(std::span<const std::int16_t> samples) {
    const std::size_t cap = slots_.size();
    // Only the last `cap` samples of a long slice can survive; skipping the rest keeps the work
    // bounded while leaving write_pos exactly where sample-by-sample writing would.
    std::size_t skip = 0;
    if (samples.size() > cap) {
        skip = samples.size() - cap;
        write_pos_ = (write_pos_ + skip % cap) % cap;
    }
    for (std::size_t i = skip; i < samples.size(); ++i) {
        slots_[write_pos_] = samples[i];
        write_pos_ = write_pos_ + 1 == cap ? 0 : write_pos_ + 1;
    }
    total_written_ += samples.size();
}

std::vector<std::int16_t> PcmRingBuffer::replay() const {
    if (total_written_ < slots_.size()) {
        return std::vector<std::int16_t>(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(write_pos_));
    }
    std::vector<std::int16_t> out;
    out.reserve(slots_.size());
    const auto split = slots_.begin() + static_cast<std::ptrdiff_t>(write_pos_);
    out.insert(out.end(), split, slots_.end());
    out.insert(out.end(), slots_.begin(), split);
    return out;
}

void PcmRingBuffer::reset() {
    write_pos_ = 0;
    total_written_ = 0;
}

}  // namespace voice_core
