/*
 * Runs an opener program with the URL as its single argument, with no shell in between, waits for
 * it to end, and reports whether it exited with status 0.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/url_opener.h"

extern char** environ;

namespace platform {

quillet::Result<bool> open_url_with(const std::filesystem::path& opener, const std::string& url) {
    std::string program = opener.string();
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
    int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return quillet::fail(quillet::Error("could not start " + program).caused_by(std::strerror(rc)));
    int status = 0;
    // A signal that interrupts the wait only restarts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return quillet::fail(quillet::Error("waiting for " + program).caused_by(std::strerror(errno)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

quillet::Result<bool> open_url(const std::string& url) { return open_url_with("/usr/bin/xdg-open", url); }

}  // namespace platform
