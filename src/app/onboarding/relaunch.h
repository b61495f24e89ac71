// Quitting and starting the application afresh, which is how a new Accessibility grant is picked up.
#pragma once

#include <filesystem>

#include "app/permissions/login_item.h"

namespace onboarding {

// The executable to start again for where the running one lives: itself, inside a bundle or not.
std::filesystem::path relaunch_target(const login_item::ExeContext& context);

// Starts the running executable again (no arguments, standard streams inherited, a failure to
// start ignored) and ends this process with status 0. Never returns.
[[noreturn]] void relaunch_bundle();

}  // namespace onboarding
