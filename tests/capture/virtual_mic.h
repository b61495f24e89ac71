// A private PulseAudio server whose default source is a null sink's monitor: whatever is played
// into the sink "vmic" is what a program recording from the default microphone hears. Started in
// its own runtime folder, stopped by the PIDs it recorded.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class VirtualMic {
public:
    // nullptr (with `why` filled) when the server could not be started.
    static std::unique_ptr<VirtualMic> start(std::string& why);
    ~VirtualMic();

    // The variables a client needs to reach this server (and no other).
    const std::string& server() const { return server_; }
    const std::filesystem::path& runtime_dir() const { return dir_.path(); }
    const std::filesystem::path& client_config() const { return client_config_; }

    // Plays a WAV file into the sink and returns when it has been played.
    bool play(const std::filesystem::path& wav, std::string& why) const;

private:
    VirtualMic() = default;

    TempDir dir_;
    std::string server_;
    std::filesystem::path client_config_;
    std::vector<pid_t> pids_;
};

// The child's environment: ours with these variables set.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const std::filesystem::path& log);

}  // namespace testing_support
