#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/crash_io.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
FatalSignalCallback g_callback = nullptr;

const char* describe(int sig) {
    switch (sig) {
        case SIGSEGV: return "fatal signal SIGSEGV (invalid memory access)";
        case SIGBUS: return "fatal signal SIGBUS (bus error)";
        case SIGFPE: return "fatal signal SIGFPE (arithmetic error)";
        case SIGILL: return "fatal signal SIGILL (illegal instruction)";
        case SIGABRT: return "fatal signal SIGABRT (abort)";
        default: return "fatal signal";
    }
}

void on_signal(int sig, siginfo_t* info, void* uctx) {
    int saved_errno = errno;
    if (g_callback != nullptr) g_callback(describe(sig));
    errno = saved_errno;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& prev = g_previous[i];
        ::sigaction(sig, &prev, nullptr);
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction != nullptr) {
            prev.sa_sigaction(sig, info, uctx);
            return;
        }
        if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            return;
        }
    }
    // A faulting instruction faults again on return, now with the default action; a signal that
    // was sent (abort, kill) has to be raised once more.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

void install_fatal_signal_handlers(FatalSignalCallback callback) {
    g_callback = callback;

    // backtrace() loads its unwinder on first use; do that now, not inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);

    static std::vector<char> alt_stack(64 * 1024);
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);

    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

std::size_t capture_backtrace(char* buf, std::size_t cap) {
    void* frames[128];
    int n = ::backtrace(frames, 128);
    // backtrace_symbols_fd writes without allocating; an anonymous memory file turns that into text.
    int fd = static_cast<int>(::syscall(SYS_memfd_create, "quillet-backtrace", 0));
    if (fd < 0) return 0;
    ::backtrace_symbols_fd(frames, n, fd);
    ::lseek(fd, 0, SEEK_SET);
    std::size_t len = 0;
    while (len < cap) {
        ssize_t r = ::read(fd, buf + len, cap - len);
        if (r <= 0) break;
        len += static_cast<std::size_t>(r);
    }
    ::close(fd);
    while (len > 0 && buf[len - 1] == '\n') --len;
    return len;
}

WallTime wall_time_now() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) return {true, 0, 0};
    return {false, static_cast<uint64_t>(ts.tv_sec), static_cast<uint64_t>(ts.tv_nsec)};
}

void write_file_best_effort(const char* dir, const char* name, const std::string_view* parts, std::size_t count) {
    static char path[8192];
    std::size_t dl = ::strnlen(dir, 4096), nl = ::strnlen(name, 1024);
    std::memcpy(path, dir, dl);
    // mkdir -p, one component at a time.
    path[dl] = '\0';
    for (std::size_t i = 1; i < dl; ++i) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        ::mkdir(path, 0777);
        path[i] = '/';
    }
    ::mkdir(path, 0777);
    path[dl] = '/';
    std::memcpy(path + dl + 1, name, nl);
    path[dl + 1 + nl] = '\0';

    // Private to the user (a report can hold pieces of what was dictated), and always a new file:
    // the name is unique to the nanosecond, so anything already there was planted.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (std::size_t i = 0; i < count; ++i) write_all(fd, parts[i].data(), parts[i].size());
    ::close(fd);
}

}  // namespace platform
