// Where the sound output stands, shared without locks between the thread that asks for sounds
// (the main thread) and the output's audio thread. A request while a sound plays is taken over
// by the running stream at its next buffer; once the stream has played a sound to its end and
// said so, it stops, and the next request has to start the stream again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class ToneCursor {
public:
    explicit ToneCursor(std::vector<std::vector<std::int16_t>> sounds);

    std::size_t sound_count() const { return sounds_.size(); }

    // Asker's side. True when the running stream will play `sound` from its start; false when
    // the stream has finished (or never started) and must be started after `rewind`.
    bool request(std::size_t sound);
    // Asker's side, only while the stream is stopped: its first buffer starts `sound`.
    void rewind(std::size_t sound);

    // Audio side: the next `frames` samples (silence past the sound's end). True when the sound
    // has ended and nothing new was asked for: the stream may finish.
    bool fill(std::int16_t* out, std::size_t frames);

private:
    // generation (high 32 bits) | sound (bits 1 to 31) | finished (bit 0)
    static std::uint64_t pack(std::uint32_t generation, std::size_t sound, bool finished);

    std::vector<std::vector<std::int16_t>> sounds_;
    std::atomic<std::uint64_t> state_;
    // The audio side's own position; only fill() touches these.
    std::uint32_t playing_generation_ = 0;
    std::size_t playing_sound_ = 0;
    std::size_t position_ = 0;
};

}  // namespace platform
