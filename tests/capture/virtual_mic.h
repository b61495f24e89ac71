// A private PulseAudio server whose default source is a null sink's monitor: whatever is played
// into the sink "vmic" is what a program recording from the default microphone hears. It is the
// desktop harness's microphone alone (tests/harness/desktop.sh up --mic --no-x).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/desktop.h"

namespace testing_support {

class VirtualMic {
public:
    // nullptr (with `why` filled) when the server could not be started.
    static std::unique_ptr<VirtualMic> start(std::string& why);

    // The variables a client needs to reach this server (and no other).
    const std::string& server() const { return desktop_->env().at("PULSE_SERVER"); }
    std::filesystem::path runtime_dir() const { return desktop_->env().at("XDG_RUNTIME_DIR"); }
    std::filesystem::path client_config() const { return desktop_->env().at("PULSE_CLIENTCONFIG"); }

    // Plays a WAV file into the sink and returns when it has been played.
    bool play(const std::filesystem::path& wav, std::string& why) const { return desktop_->play(wav, why); }

private:
    std::unique_ptr<Desktop> desktop_;
};

}  // namespace testing_support
