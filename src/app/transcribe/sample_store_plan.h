// How large a sample store the transcribe command asks of the recogniser for a file of a given
// length, and the warning it prints when even the largest store cannot hold the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace transcribe {

struct SampleStorePlan {
    std::uint32_t max_utterance_secs = 0;
    // Set when the file is longer than the store can hold: its beginning will be lost.
    std::optional<std::string> cap_warning;
};

// The store is the audio's length rounded up plus ten seconds of headroom, at most an hour.
SampleStorePlan plan_sample_store(double duration_secs);

}  // namespace transcribe
