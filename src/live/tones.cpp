/*
 * Renders the cues into sample buffers up front, so playing one only passes its index to the
 * output. The buffers move to the opener in index order, and a failed open returns its error
 * instead of a Tones object.
 */
#include "live/tones.h"

#include "live/cue_sweep.h"

namespace voice_live {
namespace {

constexpr std::size_t PRESS_SOUND = 0;
constexpr std::size_t RELEASE_SOUND = 1;
constexpr std::size_t REFUSED_SOUND = 2;

}  // namespace

quillet::Result<std::unique_ptr<Tones>> Tones::create() { return create(platform::open_tone_output); }

quillet::Result<std::unique_ptr<Tones>> Tones::create(const OutputOpener& open) {
    // The size must exceed the highest sound index, here 2, because operator[] does not grow the
    // vector.
    std::vector<std::vector<std::int16_t>> sounds(3);
    sounds[PRESS_SOUND] = sweep(PRESS_CUE);
    sounds[RELEASE_SOUND] = sweep(RELEASE_CUE);
    sounds[REFUSED_SOUND] = sweep(REFUSED_CUE);
    auto output = open(std::move(sounds), CUE_SAMPLE_RATE);
    if (!output) return quillet::fail(std::move(output).error());
    return std::unique_ptr<Tones>(new Tones(std::move(*output)));
}

void Tones::press() { output_->play(PRESS_SOUND); }
void Tones::release() { output_->play(RELEASE_SOUND); }
void Tones::refused() { output_->play(REFUSED_SOUND); }

}  // namespace voice_live
