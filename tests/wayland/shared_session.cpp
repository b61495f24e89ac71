#include "wayland/shared_session.h"

#include <gtest/gtest.h>

#include <memory>

namespace wayland_test {

namespace {

std::unique_ptr<testing_support::WaylandSession> started;

class EndSession : public ::testing::Environment {
public:
    void TearDown() override { started.reset(); }
};

}  // namespace

testing_support::WaylandSession* shared_session(std::string& why) {
    // Registered on first use: a static library's unreferenced registration would be dropped.
    static const auto* const environment = ::testing::AddGlobalTestEnvironment(new EndSession);
    (void)environment;
    if (!started) started = testing_support::WaylandSession::start(why);
    return started.get();
}

}  // namespace wayland_test
