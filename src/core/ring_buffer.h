// A fixed-capacity store of PCM16 samples that keeps the most recent ones. A recogniser keeps one
// utterance here: memory is fixed at creation, so an hour of held key cannot grow it, and the
// capture path can push into it without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voice_core {

class PcmRingBuffer {
public:
    // A capacity of 0 is taken as 1, so there is always a slot to write to.
    explicit PcmRingBuffer(std::size_t capacity);

    // Appends samples in order, overwriting the oldest once full. Constant work per sample and no
    // allocation.
    void push(std::span<const std::int16_t> samples);

    // The stored samples, oldest first: exactly what was pushed while fewer than `capacity`
    // samples have been pushed, otherwise the most recent `capacity` samples. The store is left
    // unchanged; the returned list is allocated once at its exact length.
    std::vector<std::int16_t> replay() const;

    // Forgets what was pushed. The old samples stay in memory but replay can never reach them.
    void reset();

    std::size_t capacity() const { return slots_.size(); }
    std::size_t write_pos() const { return write_pos_; }
    std::uint64_t total_written() const { return total_written_; }

private:
    std::vector<std::int16_t> slots_;
    std::size_t write_pos_ = 0;
    std::uint64_t total_written_ = 0;
};

}  // namespace voice_core
