#include "platform/relaunch.h"

#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace platform {
namespace {

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

quillet::Result<void> start_detached_inheriting_streams(const std::filesystem::path& program) {
    if (!program.is_absolute()) return quillet::fail("not an absolute path: " + program.string());
    SpawnSetup setup;
    // This process may block or ignore signals (an interrupt handler, SIGPIPE for the network);
    // the new one starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr_, &none);
    posix_spawnattr_setsigdefault(&setup.attr_, &all);
    posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Descriptors the window system or the network left open (without close-on-exec) are not handed on.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &setup.actions_, &setup.attr_, argv, environ);
    if (rc != 0)
        return quillet::fail(quillet::Error("could not start " + path).caused_by(std::string(strerror(rc))));
    // Not waited for: it is the application's next life, and this process is about to end.
    return {};
}

}  // namespace platform
