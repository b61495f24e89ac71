// Runs a program as a user would: given arguments, extra environment and standard input, it
// returns the exit status and everything written to stdout and stderr. `Process` is the same
// with a conversation: the test writes a line, waits for the program's answer, writes the next.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_code = -1;    // when the process exited normally
    int term_signal = 0;   // when a signal ended it
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (a nullopt value removes the variable from the child's environment).
    std::map<std::string, std::optional<std::string>> env;
    std::string stdin_text;
    std::optional<std::string> cwd;
    std::chrono::seconds timeout{120};
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

class Process {
public:
    // Starts argv[0] (an absolute path) in its own process group; `opts.stdin_text` is written
    // first. Throws std::runtime_error when the process cannot be started.
    Process(const std::vector<std::string>& argv, const ProcessOptions& opts);
    ~Process();  // kills the process group if it is still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Queues text for standard input (written while output is being read, so neither side blocks).
    void send(const std::string& text);
    // Closes standard input once the queued text has been written.
    void close_stdin();
    // Waits until stdout holds `needle` after everything an earlier wait matched; false on timeout
    // or when stdout ends first.
    bool wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout);
    // The same for stderr.
    bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout);
    // The process (also its process group's) id, for sending it a signal.
    pid_t pid() const { return pid_; }
    // Everything the program has written to stdout so far.
    const std::string& out() const { return result_.out; }
    // The same for stderr.
    const std::string& err() const { return result_.err; }
    // Waits for the end (killing the group after `timeout`) and returns everything.
    ProcessResult finish(std::chrono::milliseconds timeout);

private:
    // Moves data between the pipes until `done()` or the deadline; false on the deadline.
    template <class Done>
    bool pump(std::chrono::steady_clock::time_point deadline, Done done);

    pid_t pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    bool close_after_write_ = false;
    std::string pending_in_;
    std::size_t seen_ = 0;  // how far wait_for_stdout has matched
    std::size_t seen_err_ = 0;  // how far wait_for_stderr has matched
    bool reaped_ = false;
    ProcessResult result_;
};

// The `/usr/bin/prlimit` argument for the heap limit a test runs the program under to show that
// its memory stays bounded: 256 MiB, far below what following a hostile input would take. Under
// the sanitizers it is "--data=unlimited" (their shadow memory alone is larger); the ordinary
// build checks the bound.
std::string memory_limit();

// The built quillet-voice binary (from QUILLET_BINARY, set by CTest).
std::string quillet_binary();
// The source tree (from QUILLET_SOURCE_DIR).
std::string source_dir();

}  // namespace testing_support
