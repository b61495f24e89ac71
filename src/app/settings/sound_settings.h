// Where a desktop keeps its sound settings: the program that opens them on the input page, for
// the windows' microphone "Open Settings" buttons.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// A program (absolute path) with its arguments.
struct ProgramCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool operator==(const ProgramCommand&) const = default;
};
// For $XDG_CURRENT_DESKTOP (a colon-separated list, most specific first), the first known sound
// settings program that `installed` confirms; nullopt when none is there.
std::optional<ProgramCommand> sound_settings_command(
    std::string_view current_desktop, const std::function<bool(const std::filesystem::path&)>& installed);

}  // namespace settings
