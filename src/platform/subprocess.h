// Starting outside programs. Every program is named by absolute path and gets its arguments as a
// vector: nothing goes through a shell, so no argument can change what runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"

namespace platform {

// The first executable file called `name` in the directories of $PATH (an empty entry is the
// current folder), as an absolute path.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// How a finished child ended.
struct ExitStatus {
    std::optional<int> code;  // set when it exited normally
    int signal = 0;           // set when a signal ended it
    bool core_dumped = false;

    bool success() const { return code && *code == 0; }
    // "exit status: 22", or "signal: 9 (SIGKILL)" with " (core dumped)" when it dumped core.
    std::string display() const;
};

ExitStatus exit_status_from_wait(int wait_status);

// An operating-system failure, carrying the errno text ("No such file or directory (os error 2)").
struct SystemError {
    int code = 0;
    std::string display() const;
};

struct CapturedRun {
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_cut = false;    // standard output grew past `max_out`: the child was killed
    bool cancelled = false;  // `cancel` was set: the child was killed
};

struct CaptureLimits {
    // A child whose standard output grows past this many bytes is killed at once, so memory never
    // follows what a server sends; `out` then holds a little more than this.
    std::optional<std::size_t> max_out;
    // Looked at every 100 ms while the child runs; once true, the child is killed.
    const std::atomic<bool>* cancel = nullptr;
};

// Runs `program` with `args`, standard input empty, and waits for it while collecting both
// output streams. Fails only when the program cannot be started or waited for.
quillet::Expected<CapturedRun, SystemError> run_captured(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const CaptureLimits& limits = {});

// A started child's process id, for the few places that must name it to another program (the
// relaunch script waits for it). Opaque otherwise: nothing outside the platform layer signals or
// waits for a process by its id.
enum class ProcessId : std::int64_t {};

// A started child whose standard output and error are pipes we keep draining, so a chatty child
// can never block on a full pipe while we poll it. Dropping a Child that was neither waited for
// nor released kills it, so an early return can never leave a transfer running unsupervised.
class Child {
public:
    Child() = default;
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ProcessId pid() const { return static_cast<ProcessId>(pid_); }

    // Non-blocking: the status once the child has ended (reaped here), nullopt while it runs.
    quillet::Expected<std::optional<ExitStatus>, SystemError> try_wait();
    // Blocks until the child ends.
    quillet::Expected<ExitStatus, SystemError> wait();
    // Everything the child wrote to standard error so far (after the end: all of it).
    const std::string& err() const { return err_; }
    const std::string& out() const { return out_; }

    // Lets go of the child without waiting: it keeps running on its own.
    void release();

    static quillet::Expected<Child, SystemError> spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args);
    // Standard input, output and error all on the null device; nothing is collected.
    static quillet::Expected<Child, SystemError> spawn_detached(const std::filesystem::path& program,
                                                                const std::vector<std::string>& args);

private:
    void drain(bool until_eof);
    void close_pipes();

    // Waits up to `timeout_ms` for output (or for the end of the output streams) and reads it.
    void await_output(int timeout_ms);

    friend quillet::Expected<CapturedRun, SystemError> run_captured(const std::filesystem::path&,
                                                                    const std::vector<std::string>&,
                                                                    const CaptureLimits&);

    std::int64_t pid_ = -1;
    std::size_t out_cap_ = SIZE_MAX;
    bool out_cut_ = false;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
};

}  // namespace platform
