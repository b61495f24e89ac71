// Every default location of the program, in one place. Each file has a QUILLET_* override that
// wins when set and not empty; otherwise Linux uses the XDG base directories:
//   config  $XDG_CONFIG_HOME/quillet   (settings, dictionary, onboarding, diagnostics opt-in)
//   data    $XDG_DATA_HOME/quillet     (models/, updates/)
//   state   $XDG_STATE_HOME/quillet    (log, crashes/, diagnostics bundles)
#pragma once

#include <filesystem>
#include <optional>

namespace quillet::paths {

// The value of an environment variable when it is set, valid UTF-8 and not empty.
std::optional<std::filesystem::path> env_override(const char* name);

// $HOME, or nullopt when unset or empty.
std::optional<std::filesystem::path> home_dir();

std::filesystem::path config_dir();
// The XDG configuration base itself ($XDG_CONFIG_HOME when absolute, else ~/.config), where other
// desktop programs look (autostart/); nullopt when there is neither, rather than a guess.
std::optional<std::filesystem::path> config_home();
std::filesystem::path data_dir();
std::filesystem::path state_dir();

}  // namespace quillet::paths
