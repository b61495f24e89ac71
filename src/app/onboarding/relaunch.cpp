#include "app/onboarding/relaunch.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/relaunch.h"

namespace onboarding {

std::filesystem::path relaunch_target(const login_item::ExeContext& context) {
    // A bundle is reopened through its own executable (there is no bundle launcher here); a bare
    // install (/usr/bin from a package) is reopened the same way rather than just exiting, so
    // "Quit & Reopen" reopens wherever the program was installed.
    return std::visit([](const auto& c) { return c.exe; }, context);
}

void relaunch_bundle() {
    if (auto context = login_item::current_exe_bundle_context())
        (void)platform::start_detached_inheriting_streams(relaunch_target(*context));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Without running destructors: a model download may still be running on its own thread and
    // must not see the process's statics go away under it.
    ::_exit(0);
}

}  // namespace onboarding
