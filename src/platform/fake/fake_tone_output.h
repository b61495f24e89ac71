// Records which sounds were played, for tests of the cues without a sound output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tone_output.h"

namespace platform {

class FakeToneOutput : public ToneOutput {
public:
    struct Record {
        std::vector<std::vector<std::int16_t>> sounds;  // handed over at open
        std::uint32_t sample_rate = 0;
        std::vector<std::size_t> played;
    };

    explicit FakeToneOutput(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    void play(std::size_t sound) override { record_->played.push_back(sound); }

private:
    std::shared_ptr<Record> record_;
};

}  // namespace platform
