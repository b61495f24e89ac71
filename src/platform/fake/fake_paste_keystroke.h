// Records the paste chords the policy asked for, or fails on request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/paste_keystroke.h"

namespace platform {

class FakePasteKeystroke : public PasteKeystroke {
public:
    quillet::Result<void> paste(PasteChord chord) override {
        chords.push_back(chord);
        if (on_paste) on_paste();
        if (fail) return quillet::fail(*fail);
        return {};
    }

    std::vector<PasteChord> chords;
    std::optional<std::string> fail;
    std::function<void()> on_paste;
};

}  // namespace platform
