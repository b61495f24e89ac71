/*
 * Runs child programs, collects their output through non-blocking pipes and reaps them. A Child
 * owns a process id and two read ends, with -1 marking whichever is finished or given up, and its
 * methods rely on that mark to decide what is left to do. Output has to be drained while the child
 * runs, since a full pipe would block it. run_captured builds on this to add an output cap and
 * cancellation, while spawn_detached starts a child with no pipes.
 */
#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace platform {
namespace {

// Plain numbers with no destructor: whoever holds a Pipe has to close both ends on every path.
struct Pipe {
    int read = -1;
    int write = -1;
};

// Resetting to -1 makes a second close harmless and tells the drain code that this stream has
// ended.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Close-on-exec, so that a pipe made for one child never leaks into another one started by a
// different thread at the same moment.
quillet::Expected<Pipe, SystemError> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return quillet::Unexpected(SystemError{errno});
    return Pipe{fds[0], fds[1]};
}

// The result points into both arguments, so they must outlive it and stay unmodified until the
// spawn call returns.
std::vector<char*> argv_of(const std::string& program, std::vector<std::string>& storage) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts the child with stdin on /dev/null and stdout/stderr on the given descriptors (or
// /dev/null when negative).
quillet::Expected<pid_t, SystemError> spawn_with(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, int out_fd,
                                                 int err_fd) {
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return quillet::Unexpected(SystemError{rc});
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps the pipe as descriptor 1 or 2
    // while the original ends vanish at exec.
    if (out_fd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    else
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::string prog = program.string();
    std::vector<std::string> storage = args;
    auto argv = argv_of(prog, storage);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    int rc = ::posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return quillet::Unexpected(SystemError{rc});
    return pid;
}

// Reads what is available on `fd` into `sink`, stopping once the sink holds more than `limit`;
// closes the descriptor at end of stream.
void read_available(int& fd, std::string& sink, std::size_t limit = SIZE_MAX) {
    if (fd < 0) return;
    char buf[4096];
    // The size is tested before each read, so the sink can end up to 4096 bytes above the limit:
    // with a limit of 10 and 4096 bytes waiting, it holds 4096.
    while (sink.size() <= limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            sink.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now; the descriptor stays open for a later call. This relies on
        // O_NONBLOCK, without which the read would hang here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close_fd(fd);  // end of stream, or a read error we cannot do anything about
        return;
    }
}

quillet::Expected<ExitStatus, SystemError> wait_blocking(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) return exit_status_from_wait(status);
        if (r < 0 && errno == EINTR) continue;
        return quillet::Unexpected(SystemError{errno});
    }
}

}  // namespace

// Gives, for example, "exit status: 1" or "signal: 9 (SIGKILL)". The name is left out when the C
// library knows none for the number.
std::string ExitStatus::display() const {
    if (code) return "exit status: " + std::to_string(*code);
    std::string s = "signal: " + std::to_string(signal);
    if (const char* abbrev = ::sigabbrev_np(signal)) s += std::string(" (SIG") + abbrev + ")";
    if (core_dumped) s += " (core dumped)";
    return s;
}

// The code is set only after a normal exit, and its absence is what makes display() report a
// signal.
ExitStatus exit_status_from_wait(int wait_status) {
    ExitStatus s;
    if (WIFEXITED(wait_status)) {
        s.code = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        s.signal = WTERMSIG(wait_status);
        s.core_dumped = WCOREDUMP(wait_status);
    }
    return s;
}

std::string SystemError::display() const { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

quillet::Expected<CapturedRun, SystemError> run_captured(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const CaptureLimits& limits) {
    constexpr int CANCEL_POLL_MS = 100;
    auto child = Child::spawn(program, args);
    if (!child) return quillet::Unexpected(child.error());
    // Set before the first drain, so no output is read without the cap.
    if (limits.max_out) child->out_cap_ = *limits.max_out;
    bool cancelled = false;
    // Without a cancel flag there is nothing to poll for, and wait() below does all the work.
    if (limits.cancel != nullptr) {
        for (;;) {
            auto done = child->try_wait();
            if (!done) return quillet::Unexpected(done.error());
            if (*done) {
                // A child that has already ended counts as not cancelled, even if the flag was
                // raised meanwhile.
                return CapturedRun{**done, std::move(child->out_), std::move(child->err_), child->out_cut_, false};
            }
            if (limits.cancel->load()) {
                cancelled = true;
                ::kill(static_cast<pid_t>(child->pid_), SIGKILL);
                // wait() below still collects the remaining output and reaps the killed child, so
                // a cancelled run also has a status.
                break;
            }
            // Returns early when output arrives, so a quiet child delays noticing the flag by
            // about 100 ms at most.
            child->await_output(CANCEL_POLL_MS);
        }
    }
    auto status = child->wait();
    if (!status) return quillet::Unexpected(status.error());
    return CapturedRun{*status, std::move(child->out_), std::move(child->err_), child->out_cut_, cancelled};
}

void Child::await_output(int timeout_ms) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    // With both streams at their end, this only waits (for the child to exit).
    (void)::poll(n > 0 ? fds : nullptr, n, timeout_ms);
    drain(false);
}

Child::~Child() {
    // A child we neither waited for nor released would be left running unsupervised: stop it.
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        int status = 0;
        // Reaps the killed child so that no zombie remains; a signal arriving here only restarts
        // the wait.
        while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
        }
    }
    close_pipes();
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), out_cap_(other.out_cap_), out_cut_(other.out_cut_), out_fd_(other.out_fd_),
      err_fd_(other.err_fd_), out_(std::move(other.out_)), err_(std::move(other.err_)) {
    // The source must forget the child, or its destructor would kill the process and close the
    // pipes that now belong to this object.
    other.pid_ = -1;
    other.out_fd_ = -1;
    other.err_fd_ = -1;
}

// Whatever child this object still holds is killed and reaped before the new one moves in. The
// self-check matters, because otherwise the object would be destroyed and then built from itself.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        this->~Child();
        new (this) Child(std::move(other));
    }
    return *this;
}

void Child::close_pipes() {
    close_fd(out_fd_);
    close_fd(err_fd_);
}

// With until_eof it blocks until both streams are closed; without it, it takes what is ready and
// returns. Both pipes are served in each round, so a child filling stderr cannot stall while
// stdout is being read.
void Child::drain(bool until_eof) {
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd fds[2];
        nfds_t n = 0;
        if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
        if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
        int r = ::poll(fds, n, until_eof ? -1 : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        read_available(out_fd_, out_, out_cap_);
        read_available(err_fd_, err_);
        // Only stdout is capped, and reaching the cap exactly is allowed: with a cap of 100, 100
        // bytes pass and 101 set the cut flag.
        if (out_.size() > out_cap_ && !out_cut_) {
            // Enough: the child is stopped and the rest of its output is never read.
            out_cut_ = true;
            if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
            close_fd(out_fd_);
        }
        if (!until_eof) return;
    }
}

// An empty optional means still running. The final status is handed out once; later calls get
// ECHILD.
quillet::Expected<std::optional<ExitStatus>, SystemError> Child::try_wait() {
    if (pid_ <= 0) return quillet::Unexpected(SystemError{ECHILD});
    // Emptying the pipes on each poll keeps a talkative child from blocking on a full one and
    // never exiting.
    drain(false);
    int status = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (r < 0) {
        if (errno == EINTR) return std::optional<ExitStatus>();
        return quillet::Unexpected(SystemError{errno});
    }
    if (r == 0) return std::optional<ExitStatus>();
    // Cleared before the drain below, which may send SIGKILL at the cap: a reaped id can already
    // belong to another process.
    pid_ = -1;
    // The child is gone; whatever it wrote is already in the pipes (unless a grandchild holds
    // them open, which our programs do not do).
    drain(true);
    close_pipes();
    return std::optional<ExitStatus>(exit_status_from_wait(status));
}

quillet::Expected<ExitStatus, SystemError> Child::wait() {
    if (pid_ <= 0) return quillet::Unexpected(SystemError{ECHILD});
    // Must come before the wait, since a child blocked on a full pipe would never exit. A child
    // without pipes passes straight through.
    drain(true);
    auto status = wait_blocking(static_cast<pid_t>(pid_));
    pid_ = -1;
    close_pipes();
    return status;
}

// Lets the child run on: with the id cleared, the destructor neither kills nor waits for it.
void Child::release() {
    pid_ = -1;
    close_pipes();
}

quillet::Expected<Child, SystemError> Child::spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) {
    auto out = make_pipe();
    if (!out) return quillet::Unexpected(out.error());
    auto err = make_pipe();
    if (!err) {
        ::close(out->read);
        ::close(out->write);
        return quillet::Unexpected(err.error());
    }
    // The parent's write ends are closed next, whether or not the spawn worked. If one stayed
    // open, the read end would never reach end of stream and drain(true) would not return.
    auto pid = spawn_with(program, args, out->write, err->write);
    ::close(out->write);
    ::close(err->write);
    if (!pid) {
        ::close(out->read);
        ::close(err->read);
        return quillet::Unexpected(pid.error());
    }
    ::fcntl(out->read, F_SETFL, ::fcntl(out->read, F_GETFL) | O_NONBLOCK);
    ::fcntl(err->read, F_SETFL, ::fcntl(err->read, F_GETFL) | O_NONBLOCK);
    Child c;
    c.pid_ = *pid;
    c.out_fd_ = out->read;
    c.err_fd_ = err->read;
    return c;
}

// The child is still owned by the returned object, so the caller has to call release() for it to
// outlive that object.
quillet::Expected<Child, SystemError> Child::spawn_detached(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args) {
    auto pid = spawn_with(program, args, -1, -1);
    if (!pid) return quillet::Unexpected(pid.error());
    Child c;
    c.pid_ = *pid;
    return c;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // The comparison includes the end so that a trailing empty entry counts: "/usr/bin:" tries
    // /usr/bin and then the current directory.
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(begin, end - begin);
        // An absolute name replaces the directory when joined, so it is tested as given.
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        std::error_code ec;
        // Directories can pass the X_OK test too, hence the regular-file check first.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::absolute(candidate, ec);
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace platform
