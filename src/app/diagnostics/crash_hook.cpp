#include "app/diagnostics/crash_hook.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "app/compat/device_tier.h"
#include "app/diagnostics/scrub.h"
#include "base/abort.h"
#include "base/paths.h"

namespace diagnostics {

std::atomic<uint8_t> ACTIVE_SUBSYSTEM{0};

void set_active_subsystem(Subsystem s) { ACTIVE_SUBSYSTEM.store(static_cast<uint8_t>(s)); }

const char* subsystem_name(uint8_t v) {
    static const char* const names[] = {"startup",  "onboarding", "permissions", "dictate", "transcribe",
                                        "command",  "models",     "bench",       "settings", "diagnostics"};
    return v < 10 ? names[v] : "unknown";
}

const CrashContext& context() {
    static const CrashContext ctx{APP_VERSION, GIT_SHA, compat::DeviceTier::detect().render()};
    return ctx;
}

std::filesystem::path crash_dir() {
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_CRASH_DIR")) return *o;
    return quillet::paths::state_dir() / "crashes";
}

std::string format_crash_report(uint64_t unix_time, const CrashContext& ctx, std::string_view subsystem,
                                std::string_view location, std::string_view message, std::string_view backtrace) {
    std::string r = "=== Quillet Voice Crash Report ===\n";
    r += "unix_time: " + std::to_string(unix_time) + "\n";
    r += "version: " + ctx.version + "\n";
    r += "git_sha: " + ctx.git_sha + "\n";
    r += ctx.device_tier;
    r += "subsystem: ";
    r += subsystem;
    r += "\nlocation: ";
    r += location;
    r += "\nmessage: ";
    r += message;
    r += "\nbacktrace:\n";
    r += backtrace;
    r += "\n";
    return r;
}

namespace {

// Everything the writer needs is prepared at install time, so that writing a report from a signal
// handler allocates nothing and calls only async-signal-safe functions.
std::atomic<bool> HOOK_INSTALLED{false};
std::atomic<bool> g_reporting{false};  // one report per process: the first failure wins
char g_dir[4096];
char g_header[8192];  // "version: ...\ngit_sha: ...\n" + device tier
std::size_t g_header_len = 0;
constexpr std::size_t kTextCap = 64 * 1024;
char g_raw[kTextCap];
char g_scrubbed[kTextCap];
char g_scratch[kTextCap * 2];
std::terminate_handler g_prev_terminate = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_prev_actions[sizeof kSignals / sizeof kSignals[0]];

// Fixed-buffer text assembly.
struct Buf {
    char* p;
    std::size_t cap;
    std::size_t len = 0;
    void put(std::string_view s) {
        std::size_t n = s.size() < cap - len ? s.size() : cap - len;
        std::memcpy(p + len, s.data(), n);
        len += n;
    }
    void put_u64(uint64_t v) {
        char d[24];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) put(std::string_view(&d[--k], 1));
    }
};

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

// mkdir -p, ignoring failures.
void make_dirs(char* path) {
    for (char* c = path + 1; *c; ++c) {
        if (*c != '/') continue;
        *c = '\0';
        ::mkdir(path, 0777);
        *c = '/';
    }
    ::mkdir(path, 0777);
}

// Renders the current backtrace into g_raw through an anonymous memory file.
std::size_t capture_backtrace() {
    void* frames[128];
    int n = ::backtrace(frames, 128);
    int fd = static_cast<int>(::syscall(SYS_memfd_create, "quillet-bt", 0));
    if (fd < 0) return 0;
    ::backtrace_symbols_fd(frames, n, fd);
    ::lseek(fd, 0, SEEK_SET);
    std::size_t len = 0;
    while (len < kTextCap) {
        ssize_t r = ::read(fd, g_raw + len, kTextCap - len);
        if (r <= 0) break;
        len += static_cast<std::size_t>(r);
    }
    ::close(fd);
    while (len > 0 && g_raw[len - 1] == '\n') --len;
    return len;
}

void write_report(std::string_view message, std::string_view location) {
    if (g_reporting.exchange(true)) return;
    int saved_errno = errno;

    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    bool before_epoch = ts.tv_sec < 0;
    uint64_t secs = before_epoch ? 0 : static_cast<uint64_t>(ts.tv_sec);

    // The message is scrubbed into g_scrubbed's first half, the backtrace into the second.
    constexpr std::size_t half = kTextCap / 2;
    std::size_t msg_len = scrub_sensitive_into(message, g_scrubbed, half, g_scratch, sizeof g_scratch);
    std::size_t bt_raw = capture_backtrace();
    std::size_t bt_len = scrub_sensitive_into(std::string_view(g_raw, bt_raw), g_scrubbed + half, half, g_scratch,
                                              sizeof g_scratch);

    if (!before_epoch) {
        static char path[4096 + 64];
        Buf p{path, sizeof path - 1};
        p.put(g_dir);
        p.put("/crash-");
        p.put_u64(secs);
        p.put("-");
        p.put_u64(static_cast<uint64_t>(ts.tv_nsec));
        p.put(".log");
        path[p.len] = '\0';

        make_dirs(g_dir);
        int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            static char head[256];
            Buf h{head, sizeof head};
            h.put("=== Quillet Voice Crash Report ===\nunix_time: ");
            h.put_u64(secs);
            h.put("\n");
            write_all(fd, head, h.len);
            write_all(fd, g_header, g_header_len);
            Buf s{head, sizeof head};
            s.put("subsystem: ");
            s.put(subsystem_name(ACTIVE_SUBSYSTEM.load(std::memory_order_relaxed)));
            s.put("\nlocation: ");
            write_all(fd, head, s.len);
            write_all(fd, location.data(), location.size());
            write_all(fd, "\nmessage: ", 10);
            write_all(fd, g_scrubbed, msg_len);
            write_all(fd, "\nbacktrace:\n", 12);
            write_all(fd, g_scrubbed + half, bt_len);
            write_all(fd, "\n", 1);
            ::close(fd);
        }
    }
    errno = saved_errno;
}

const char* signal_message(int sig) {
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
    write_report(signal_message(sig), "<unknown location>");
    // Hand on to whatever was installed before us, or die of the signal as we would have.
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& prev = g_prev_actions[i];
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
    // A faulting instruction faults again on return, now with the default action; a raised
    // signal (abort) needs raising once more.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void on_abort_with(std::string_view message, const std::source_location& where) {
    static char loc[1024];
    Buf b{loc, sizeof loc};
    b.put(where.file_name());
    b.put(":");
    b.put_u64(where.line());
    b.put(":");
    b.put_u64(where.column());
    write_report(message, std::string_view(loc, b.len));
}

void on_terminate() {
    std::string message = "<non-string panic payload>";
    if (auto ep = std::current_exception()) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (const std::string& s) {
            message = s;
        } catch (const char* s) {
            message = s;
        } catch (...) {
        }
    }
    write_report(message, "<unknown location>");
    if (g_prev_terminate != nullptr) g_prev_terminate();
    std::abort();
}

}  // namespace

void install_panic_hook() {
    if (HOOK_INSTALLED.exchange(true)) return;
    const CrashContext& ctx = context();

    std::string dir = crash_dir().string();
    std::strncpy(g_dir, dir.c_str(), sizeof g_dir - 1);
    std::string header = "version: " + ctx.version + "\ngit_sha: " + ctx.git_sha + "\n" + ctx.device_tier;
    g_header_len = header.size() < sizeof g_header ? header.size() : sizeof g_header;
    std::memcpy(g_header, header.data(), g_header_len);

    // backtrace() loads its unwinder lazily; do it now, not inside a signal handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // Room to run the handler on a stack overflow.
    static std::vector<char> alt_stack(64 * 1024);
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);

    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kSignals[i], &sa, &g_prev_actions[i]);
    }
    quillet::set_abort_observer(on_abort_with);
    g_prev_terminate = std::set_terminate(on_terminate);
}

}  // namespace diagnostics
