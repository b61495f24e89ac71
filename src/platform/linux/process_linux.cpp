/*
 * Answers small questions about processes and terminals through Linux system calls and /proc, and
 * can replace the running program with another. The functions share no state of their own.
 */
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/process.h"

namespace platform {

// On Linux the main thread's kernel thread id equals the process id.
bool is_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::int64_t pid) {
    // kill(0, ...) and negative ids name process groups, not one process.
    if (pid <= 0 || pid > INT32_MAX) return false;
    // Signal 0 delivers nothing and only runs the checks. EPERM means the process exists but may
    // not be signalled by us.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

quillet::Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return quillet::fail(quillet::Error("reading /proc/self/exe").caused_by(ec.message()));
    return p;
}

// Returns only when the exec failed; on success this program is gone.
quillet::Error become_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    std::string path = program.string();
    argv.push_back(path.data());
    // execv wants mutable pointers, so argv points into these copies, which must stay unchanged
    // until the call.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Exec discards the old memory, and unflushed output with it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::execv(path.c_str(), argv.data());
    return quillet::Error(std::strerror(errno));
}

bool is_terminal(std::FILE* stream) {
    const int fd = stream ? ::fileno(stream) : -1;
    return fd >= 0 && ::isatty(fd) == 1;
}

bool standard_output_is_terminal() { return is_terminal(stdout); }

}  // namespace platform
