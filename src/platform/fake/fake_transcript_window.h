// Records the transcripts shown, or fails on request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/transcript_window.h"

namespace platform {

class FakeTranscriptWindow : public TranscriptWindow {
public:
    quillet::Result<void> show(std::string_view text) override {
        if (fail) return quillet::fail(*fail);
        shown.emplace_back(text);
        return {};
    }

    std::vector<std::string> shown;
    std::optional<std::string> fail;
};

}  // namespace platform
