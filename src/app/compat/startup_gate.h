// The startup gate: macOS older than 11 is refused; other systems always pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace compat {

// The gate's rule over a macOS product version text ("14.5"); nullopt allows. An absent or
// unreadable version allows: the gate only refuses what it can prove is too old.
std::optional<std::string> check_macos_version(std::optional<std::string_view> product_version);

// Runs the gate for this machine. On Linux there is nothing to check.
std::optional<std::string> check_startup();

}  // namespace compat
