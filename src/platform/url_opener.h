// Hands a URL to the desktop's opener program (the user's browser, file manager or settings
// application). The URL is passed as one argument to a program named by absolute path; no shell
// ever sees it.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace platform {

// Runs `opener url` and waits for it; true when it exited with status 0.
quillet::Result<bool> open_url_with(const std::filesystem::path& opener, const std::string& url);

// open_url_with("/usr/bin/xdg-open", url).
quillet::Result<bool> open_url(const std::string& url);

}  // namespace platform
