/*
 * Launches a private dbus-daemon, waits for the line holding its address and publishes that
 * address in this process's environment. The daemon has to come first because the address is read
 * from its output. A failure on the way fills `why` and returns null, and the half-built object
 * takes its Process with it.
 */
#include "support/session_bus.h"

#include <chrono>

namespace testing_support {

std::unique_ptr<SessionBus> SessionBus::start(std::string& why) {
    std::unique_ptr<SessionBus> bus(new SessionBus());
    try {
        bus->daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"},
            ProcessOptions{});
    } catch (const std::exception& e) {
        why = std::string("cannot start dbus-daemon: ") + e.what();
        return nullptr;
    }
    if (!bus->daemon_->wait_for_stdout("\n", std::chrono::seconds(30))) {
        why = "dbus-daemon printed no address: " + bus->daemon_->err();
        return nullptr;
    }
    const std::string& out = bus->daemon_->out();
    bus->address_ = out.substr(0, out.find('\n'));
    // Set last and declared last, so on destruction the old variable is back before daemon_ is
    // destroyed.
    bus->env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus->address_);
    return bus;
}

}  // namespace testing_support
