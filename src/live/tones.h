// The press and release cues, synthesized once and played on the default sound output. Playing
// a cue that is still sounding restarts it rather than overlapping it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "platform/tone_output.h"

namespace voice_live {

class Tones {
public:
    using OutputOpener = std::function<quillet::Result<std::unique_ptr<platform::ToneOutput>>(
        std::vector<std::vector<std::int16_t>> sounds, std::uint32_t sample_rate)>;

    // The chirps on the default output; fails when there is no usable output device.
    static quillet::Result<std::unique_ptr<Tones>> create();
    static quillet::Result<std::unique_ptr<Tones>> create(const OutputOpener& open);

    void press();
    void release();
    void refused();

private:
    explicit Tones(std::unique_ptr<platform::ToneOutput> output) : output_(std::move(output)) {}

    std::unique_ptr<platform::ToneOutput> output_;
};

}  // namespace voice_live
