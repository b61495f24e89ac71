#include "platform/tone_cursor.h"

#include <algorithm>

namespace platform {
namespace {

std::uint32_t generation_of(std::uint64_t s) { return static_cast<std::uint32_t>(s >> 32); }
std::size_t sound_of(std::uint64_t s) { return static_cast<std::size_t>((s >> 1) & 0x7fffffffu); }
bool finished_of(std::uint64_t s) { return (s & 1u) != 0; }

}  // namespace

std::uint64_t ToneCursor::pack(std::uint32_t generation, std::size_t sound, bool finished) {
    return (static_cast<std::uint64_t>(generation) << 32) | ((static_cast<std::uint64_t>(sound) & 0x7fffffffu) << 1) |
           (finished ? 1u : 0u);
}

// Generation 0 never plays: the audio side starts out having "played" it, so the first rewind
// (generation 1) is new to it.
ToneCursor::ToneCursor(std::vector<std::vector<std::int16_t>> sounds)
    : sounds_(std::move(sounds)), state_(pack(0, 0, true)) {}

bool ToneCursor::request(std::size_t sound) {
    std::uint64_t s = state_.load(std::memory_order_acquire);
    while (!finished_of(s)) {
        // Only succeeds while the audio side has not declared the end: then it is bound to see
        // the new generation at its next buffer.
        if (state_.compare_exchange_weak(s, pack(generation_of(s) + 1, sound, false), std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

void ToneCursor::rewind(std::size_t sound) {
    const std::uint64_t s = state_.load(std::memory_order_acquire);
    state_.store(pack(generation_of(s) + 1, sound, false), std::memory_order_release);
}

bool ToneCursor::fill(std::int16_t* out, std::size_t frames) {
    const std::uint64_t s = state_.load(std::memory_order_acquire);
    if (generation_of(s) != playing_generation_) {
        playing_generation_ = generation_of(s);
        playing_sound_ = sound_of(s);
        position_ = 0;
    }
    static const std::vector<std::int16_t> NONE;
    const auto& samples = playing_sound_ < sounds_.size() ? sounds_[playing_sound_] : NONE;
    const std::size_t take = std::min(frames, samples.size() - std::min(position_, samples.size()));
    if (take > 0) std::copy_n(samples.data() + position_, take, out);
    std::fill(out + take, out + frames, std::int16_t{0});
    position_ += take;
    if (position_ < samples.size()) return false;
    if (finished_of(s)) return true;
    // A request that came in meanwhile makes this fail: the next buffer plays it.
    std::uint64_t expected = s;
    return state_.compare_exchange_strong(expected, s | 1u, std::memory_order_acq_rel);
}

}  // namespace platform
