/*
 * Runs a child program behind three pipes and moves all its data through one poll loop, pump().
 * The constructor forks and queues the first input; send() only adds to that queue, which is
 * written while a wait_for_ method or finish() is pumping. Those methods differ in the condition
 * that ends the loop, and both output streams are collected whichever one is awaited. finish()
 * also closes the pipes, reaps the child and fills in the exit status, so it comes last.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <stdexcept>

extern char** environ;

namespace testing_support {

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    // The pipes are close-on-exec, while the copies dup2 makes on 0, 1 and 2 are not, so the
    // program inherits just those three. A stray write end left open in a child would hold back
    // the end of file.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    // Build the child's environment before forking: nothing may allocate after fork.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Splits at the first '=', so "A=b=c" gives A the value "b=c".
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : opts.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // Filled only once env_strings is complete: growing that vector could move the strings and
    // leave these pointers dangling.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const char* cwd = opts.cwd ? opts.cwd->c_str() : nullptr;

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // In the child, setpgid makes its pid the group id, so kill(-pid_) also reaches the processes
    // it starts in that group. A failed chdir or execve ends in exit code 127; _exit skips the
    // exit handlers and stdio buffers copied from the parent.
    if (pid_ == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::setpgid(0, 0);
        if (cwd && ::chdir(cwd) != 0) ::_exit(127);
        ::execve(cargv[0], cargv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    ::signal(SIGPIPE, SIG_IGN);
    pending_in_ = opts.stdin_text;
}

Process::~Process() {
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) ::close(fd);
    // Once finish() has reaped the child, its id may belong to another process and must not be
    // signalled.
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void Process::send(const std::string& text) { pending_in_ += text; }

void Process::close_stdin() {
    close_after_write_ = true;
    if (pending_in_.empty() && in_fd_ >= 0) {
        ::close(in_fd_);
        in_fd_ = -1;
    }
}

template <class Done>
bool Process::pump(std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        // Checked after done(), so text that arrived just before both streams ended still counts
        // as a match.
        if (out_fd_ < 0 && err_fd_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[3];
        int n = 0;
        if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
        if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
        // Polled only while text is queued: an idle pipe is nearly always writable and would turn
        // the loop into a busy one.
        if (in_fd_ >= 0 && !pending_in_.empty()) fds[n++] = {in_fd_, POLLOUT, 0};
        // Waits for the time left but at most a second per turn, so 2500 ms left gives 1000; the
        // cap also keeps the value within int.
        const int rc = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (rc < 0 && errno != EINTR) return false;
        for (int i = 0; i < n; ++i) {
            // poll reports a hang-up or an error even though only POLLIN or POLLOUT was asked for;
            // the read or write below then finds out.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd_) {
                const ssize_t w = ::write(in_fd_, pending_in_.data(), pending_in_.size());
                if (w > 0) pending_in_.erase(0, static_cast<std::size_t>(w));
                // The constructor ignores SIGPIPE for the whole process, so a closed reader shows
                // up as -1 here instead of ending the test.
                if (w < 0) pending_in_.clear();  // the program stopped reading
                if (w < 0 || (pending_in_.empty() && close_after_write_)) {
                    ::close(in_fd_);
                    in_fd_ = -1;
                }
                continue;
            }
            char buf[65536];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            const bool is_out = fds[i].fd == out_fd_;
            if (got > 0) {
                (is_out ? result_.out : result_.err).append(buf, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                (is_out ? out_fd_ : err_fd_) = -1;
            }
        }
    }
    return true;
}

bool Process::wait_for_stdout(const std::string& needle, std::chrono::milliseconds timeout) {
    std::size_t at = std::string::npos;
    const bool found = pump(std::chrono::steady_clock::now() + timeout, [&] {
        at = result_.out.find(needle, seen_);
        return at != std::string::npos;
    });
    // Moves past the match so the next wait needs new text. With "ok\nok\n" and needle "ok", the
    // first wait leaves seen_ at 2, the second matches at 3 and leaves it at 5. After a timeout
    // seen_ stays put.
    if (found) seen_ = at + needle.size();
    return found;
}

bool Process::wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) {
    std::size_t at = std::string::npos;
    const bool found = pump(std::chrono::steady_clock::now() + timeout, [&] {
        at = result_.err.find(needle, seen_err_);
        return at != std::string::npos;
    });
    if (found) seen_err_ = at + needle.size();
    return found;
}

ProcessResult Process::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Output ends only when every process holding the pipe has closed it, so a background child
    // can keep this waiting after the program itself has ended. The signal therefore goes to the
    // group.
    if (!pump(deadline, [&] { return out_fd_ < 0 && err_fd_ < 0; }) && (out_fd_ >= 0 || err_fd_ >= 0)) {
        result_.timed_out = true;
        ::kill(-pid_, SIGKILL);
    }
    for (int* fd : {&in_fd_, &out_fd_, &err_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    int status = 0;
    // A program may close its output long before it ends (the desktop application writes to its
    // log file instead): the wait for its end keeps to the same deadline.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result_.timed_out = true;
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling its end against the deadline
    }
    reaped_ = true;
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.term_signal = WTERMSIG(status);
    return result_;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    Process process(argv, opts);
    // Without this, a program that reads its input to the end would wait until the timeout.
    process.close_stdin();
    return process.finish(opts.timeout);
}

std::string memory_limit() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "--data=unlimited";
#else
    // 256 << 20 is 268435456, the limit in bytes.
    return "--data=" + std::to_string(256 << 20);
#endif
}

std::string quillet_binary() {
    const char* b = std::getenv("QUILLET_BINARY");
    if (!b) throw std::runtime_error("QUILLET_BINARY is not set (run the tests through ctest)");
    return b;
}

std::string source_dir() {
    const char* s = std::getenv("QUILLET_SOURCE_DIR");
    if (!s) throw std::runtime_error("QUILLET_SOURCE_DIR is not set (run the tests through ctest)");
    return s;
}

}  // namespace testing_support
