// Short sounds played on the default sound output. The sounds are handed over once, when the
// output is opened; playing one again while it sounds restarts it from its beginning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"

namespace platform {

class ToneOutput {
public:
    virtual ~ToneOutput() = default;
    // Starts sound number `sound` (its index at open) from the beginning, cutting off whatever
    // plays. Returns at once: the audio is produced on the output's own thread.
    virtual void play(std::size_t sound) = 0;
};

// Mono signed 16-bit sounds at `sample_rate` on the default output device. Fails when there is
// no output device or it cannot be opened.
quillet::Result<std::unique_ptr<ToneOutput>> open_tone_output(std::vector<std::vector<std::int16_t>> sounds,
                                                              std::uint32_t sample_rate);

}  // namespace platform
