/*
 * Prepares crash reporting while the process is healthy, then turns a failure into one report
 * file. Installation copies the crash folder and a header of version and device facts into static
 * buffers, and only then registers the callbacks for fatal signals, aborts and std::terminate.
 * Each callback reduces its failure to a message and a location and hands both to a shared writer,
 * which scrubs the message and a backtrace, adds the active subsystem and writes the file. The
 * static buffers have no lock; a one-way flag admits a single writer.
 */
#include "app/diagnostics/crash_hook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/compat/device_tier.h"
#include "app/diagnostics/scrub.h"
#include "base/abort.h"
#include "base/paths.h"
#include "platform/crash_io.h"

namespace diagnostics {

std::atomic<uint8_t> ACTIVE_SUBSYSTEM{0};

void set_active_subsystem(Subsystem s) { ACTIVE_SUBSYSTEM.store(static_cast<uint8_t>(s)); }

const char* subsystem_name(uint8_t v) {
    static const char* const names[] = {"startup",  "onboarding", "permissions", "dictate", "transcribe",
                                        "command",  "models",     "bench",       "settings", "diagnostics"};
    // The table follows the order of the Subsystem values, so a new value needs its name at the
    // same index and a new bound here. Unknown (10) falls past the end and gives "unknown".
    return v < 10 ? names[v] : "unknown";
}

const CrashContext& context() {
    static const CrashContext ctx{APP_VERSION, GIT_SHA, compat::DeviceTier::detect().render()};
    return ctx;
}

std::optional<std::filesystem::path> crash_dir() {
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_CRASH_DIR")) return *o;
    if (auto state = quillet::paths::state_dir()) return *state / "crashes";
    return std::nullopt;
}

namespace {

// Everything the writer needs is prepared at install time, so that writing a report from a signal
// handler allocates nothing.
std::atomic<bool> HOOK_INSTALLED{false};
std::atomic<bool> g_reporting{false};  // one report per process: the first failure wins
char g_dir[4096];
char g_header[8192];  // "version: ...\ngit_sha: ...\n" + device tier
std::size_t g_header_len = 0;
constexpr std::size_t kTextCap = 64 * 1024;
char g_raw[kTextCap];
char g_message[kTextCap / 2];
char g_backtrace[kTextCap / 2];
char g_scratch[kTextCap * 2];
std::terminate_handler g_prev_terminate = nullptr;

// Fixed-buffer number formatting.
std::string_view format_u64(uint64_t v, char (&buf)[24]) {
    // Digits are filled in from the end of the buffer backwards, so 407 is stored as 7, 0, 4 and
    // reads correctly from p. The largest 64-bit value has 20 digits and fits in 24. The returned
    // view points into buf, which must outlive it.
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

void write_report(std::string_view message, std::string_view location) {
    // The flag is never cleared, so a second failure, even one raised while this report is being
    // written, returns here and leaves the shared buffers alone.
    if (g_reporting.exchange(true)) return;

    platform::WallTime now = platform::wall_time_now();
    // Both scrubs share g_scratch, so they must run one after the other; their results stay apart
    // in g_message and g_backtrace.
    std::size_t msg_len = scrub_sensitive_into(message, g_message, sizeof g_message, g_scratch, sizeof g_scratch);
    std::size_t bt_raw = platform::capture_backtrace(g_raw, sizeof g_raw);
    std::size_t bt_len = scrub_sensitive_into(std::string_view(g_raw, bt_raw), g_backtrace, sizeof g_backtrace,
                                              g_scratch, sizeof g_scratch);
    // A clock before the epoch, or no folder to keep reports in, gives no file at all.
    if (now.before_epoch || g_dir[0] == '\0') return;

    char secs[24], nanos[24];
    std::string_view s = format_u64(now.seconds, secs);
    std::string_view ns = format_u64(now.nanoseconds, nanos);
    static char name[96];
    std::size_t n = 0;
    // With 1700000000 seconds and 42 nanoseconds the name is "crash-1700000000-42.log". Two
    // 20-digit numbers would still fit in name.
    for (std::string_view piece : {std::string_view("crash-"), s, std::string_view("-"), ns, std::string_view(".log")}) {
        std::memcpy(name + n, piece.data(), piece.size());
        n += piece.size();
    }
    name[n] = '\0';

    const std::string_view parts[] = {
        "=== Quillet Voice Crash Report ===\nunix_time: ",
        s,
        "\n",
        std::string_view(g_header, g_header_len),
        "subsystem: ",
        subsystem_name(ACTIVE_SUBSYSTEM.load(std::memory_order_relaxed)),
        "\nlocation: ",
        location,
        "\nmessage: ",
        std::string_view(g_message, msg_len),
        "\nbacktrace:\n",
        std::string_view(g_backtrace, bt_len),
        "\n",
    };
    platform::write_file_best_effort(g_dir, name, parts, sizeof parts / sizeof parts[0]);
}

void on_fatal_signal(const char* message) { write_report(message, "<unknown location>"); }

void on_abort_with(std::string_view message, const quillet::SourceLocation& where) {
    static char loc[1024];
    char line[24], column[24];
    std::size_t n = 0;
    for (std::string_view piece : {std::string_view(where.file), std::string_view(":"),
                                   format_u64(where.line, line), std::string_view(":"),
                                   format_u64(where.column, column)}) {
        // Clips each piece to the room left, so an overlong file path loses its tail, and possibly
        // the line and column, instead of overrunning loc.
        std::size_t k = std::min(piece.size(), sizeof loc - n);
        std::memcpy(loc + n, piece.data(), k);
        n += k;
    }
    write_report(message, std::string_view(loc, n));
}

void on_terminate() {
    std::string message = "<non-string panic payload>";
    if (auto ep = std::current_exception()) {
        try {
            // Rethrowing is how the handler learns the exception's type. Other types, or no
            // current exception at all, keep the placeholder message.
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (const std::string& text) {
            message = text;
        } catch (const char* text) {
            message = text;
        } catch (...) {
        }
    }
    write_report(message, "<unknown location>");
    if (g_prev_terminate != nullptr) g_prev_terminate();
    std::abort();
}

}  // namespace

void install_panic_hook() {
    // A second install would get on_terminate back as the previous handler, and it would then call
    // itself without end.
    if (HOOK_INSTALLED.exchange(true)) return;
    const CrashContext& ctx = context();

    const auto dir_path = crash_dir();
    const std::string dir = dir_path ? dir_path->string() : std::string();
    // Copies at most one byte less than the buffer, whose zero-initialised last byte keeps the
    // path terminated. Without a folder the path is empty, which write_report takes as "write no
    // file".
    std::strncpy(g_dir, dir.c_str(), sizeof g_dir - 1);
    std::string header = "version: " + ctx.version + "\ngit_sha: " + ctx.git_sha + "\n" + ctx.device_tier;
    g_header_len = std::min(header.size(), sizeof g_header);
    std::memcpy(g_header, header.data(), g_header_len);

    // Registered last, so that a callback finds the folder and header already filled in.
    platform::install_fatal_signal_handlers(on_fatal_signal);
    quillet::set_abort_observer(on_abort_with);
    g_prev_terminate = std::set_terminate(on_terminate);
}

}  // namespace diagnostics
