// Fresh folders that only this user can enter, for work files that must not be swapped or read by
// anyone else on the machine while a run uses them.
#pragma once

#include <filesystem>
#include <string>

#include "base/expected.h"

namespace platform {

// Creates `parent`/`prefix` followed by six random characters, mode 0700, failing rather than
// reusing anything that is already there (a folder, a symlink or a file another user planted).
// The error is the system's message.
quillet::Expected<std::filesystem::path, std::string> create_private_dir(const std::filesystem::path& parent,
                                                                         const std::string& prefix);

}  // namespace platform
