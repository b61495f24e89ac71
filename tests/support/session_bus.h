// A private session D-Bus for one test, without a desktop: `dbus-daemon --session` in the
// foreground, its address exported to this process (and so to the programs it starts) for the
// test's lifetime, and the daemon killed when the test ends.
#pragma once

#include <memory>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testing_support {

class SessionBus {
public:
    // nullptr (with `why` filled) when the daemon could not start.
    static std::unique_ptr<SessionBus> start(std::string& why);

    const std::string& address() const { return address_; }

private:
    SessionBus() = default;
    std::unique_ptr<Process> daemon_;
    std::string address_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace testing_support
