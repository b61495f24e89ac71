// The terminal's ttys from /proc: one pass over the process table (parent and controlling tty of
// each process), the terminal process's descendants found from it, then each descendant's
// controlling tty and the pseudo-terminals among its open descriptors. Each tty's mode comes from
// tcgetattr on a descriptor of our own, opened read-only without becoming its controlling process:
// the user owns the pseudo-terminals of their own terminals, so no privilege is needed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/terminal_ttys.h"

namespace platform {

namespace {

// Bounds on everything read from outside. A desktop has a few hundred processes, a terminal a few
// dozen descriptors per program; past these the answer says it may have missed a tty.
constexpr std::size_t MAX_PROCESSES = 4096;
constexpr std::size_t MAX_DESCRIPTORS_PER_PROCESS = 512;
constexpr std::size_t MAX_TTYS = 256;
constexpr std::size_t MAX_STAT_BYTES = 4096;

// The kernel registers every Unix98 pseudo-terminal slave under this major number.
constexpr unsigned PTS_MAJOR = 136;
constexpr std::string_view PTS_DIR = "/dev/pts/";

struct ProcessEntry {
    std::int64_t ppid = 0;
    std::uint64_t tty_nr = 0;  // 0: no controlling tty
};

bool parse_number(std::string_view text, auto& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The parent and controlling tty from one /proc/PID/stat line. The command name in parentheses
// may hold spaces and parentheses itself, so the fields are counted from the last ')'.
std::optional<ProcessEntry> parse_stat(std::string_view line) {
    auto close = line.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    std::string_view fields[5];  // state, ppid, pgrp, session, tty_nr
    for (auto& f : fields) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        auto end = rest.find(' ');
        f = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    ProcessEntry e;
    std::int64_t tty = 0;
    if (!parse_number(fields[1], e.ppid) || !parse_number(fields[4], tty)) return std::nullopt;
    // The field is a signed int holding the kernel's 32-bit device encoding.
    e.tty_nr = static_cast<std::uint32_t>(tty);
    return e;
}

std::optional<ProcessEntry> read_process(std::int64_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[MAX_STAT_BYTES];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parse_stat(std::string_view(buf, static_cast<std::size_t>(n)));
}

bool is_pts_device(dev_t rdev) { return ::major(rdev) == PTS_MAJOR; }

// "/dev/pts/N" for a controlling tty that is a pseudo-terminal slave, else empty.
std::string pts_path_of(std::uint64_t tty_nr) {
    const dev_t dev = static_cast<dev_t>(tty_nr);
    if (tty_nr == 0 || !is_pts_device(dev)) return {};
    return std::string(PTS_DIR) + std::to_string(::minor(dev));
}

bool is_pts_path(std::string_view path) {
    if (!path.starts_with(PTS_DIR)) return false;
    unsigned n = 0;
    return parse_number(path.substr(PTS_DIR.size()), n);
}

struct Search {
    std::set<std::string> paths;  // ordered: the report lists ttys in a stable order
    bool complete = true;

    void add(std::string path) {
        if (path.empty() || paths.count(path)) return;
        if (paths.size() >= MAX_TTYS) {
            complete = false;
            return;
        }
        paths.insert(std::move(path));
    }
};

// The pseudo-terminals among a process's open descriptors. Descriptors of another user's process
// (a setuid program such as sudo) cannot be listed; its controlling tty still names the tty it
// reads a password from.
void add_open_ptys(std::int64_t pid, bool skip_standard_streams, const std::string& skip_path, Search& search) {
    const std::string dir_path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir) return;
    std::size_t seen = 0;
    while (dirent* entry = ::readdir(dir)) {
        int fd = -1;
        if (!parse_number(std::string_view(entry->d_name), fd)) continue;  // "." and ".."
        if (++seen > MAX_DESCRIPTORS_PER_PROCESS) {
            search.complete = false;
            break;
        }
        if (skip_standard_streams && fd <= 2) continue;
        const std::string link = dir_path + "/" + entry->d_name;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string path(target, static_cast<std::size_t>(n));
        if (is_pts_path(path) && path != skip_path) search.add(std::move(path));
    }
    ::closedir(dir);
}

// Every process in /proc, up to the bound.
std::unordered_map<std::int64_t, ProcessEntry> read_process_table(bool& complete) {
    std::unordered_map<std::int64_t, ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        complete = false;
        return table;
    }
    while (dirent* entry = ::readdir(proc)) {
        std::int64_t pid = 0;
        if (!parse_number(std::string_view(entry->d_name), pid)) continue;
        if (table.size() >= MAX_PROCESSES) {
            complete = false;
            break;
        }
        // A process that ended since the listing is simply not there.
        if (auto e = read_process(pid)) table.emplace(pid, *e);
    }
    ::closedir(proc);
    return table;
}

// Descendants of `root`, breadth first, each once.
std::vector<std::int64_t> descendants_of(std::int64_t root,
                                         const std::unordered_map<std::int64_t, ProcessEntry>& table) {
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;
    for (const auto& [pid, e] : table) children[e.ppid].push_back(pid);
    std::vector<std::int64_t> found;
    std::unordered_set<std::int64_t> visited{root};
    std::deque<std::int64_t> queue{root};
    while (!queue.empty()) {
        const std::int64_t p = queue.front();
        queue.pop_front();
        auto it = children.find(p);
        if (it == children.end()) continue;
        for (std::int64_t child : it->second) {
            if (!visited.insert(child).second) continue;
            found.push_back(child);
            queue.push_back(child);
        }
    }
    return found;
}

// The mode of one tty, or why it could not be read.
void read_mode(const std::string& path, TerminalTtysRead& out) {
    // O_NOCTTY: never become this tty's controlling process; O_NONBLOCK: never wait on it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.unreadable.push_back({path, std::strerror(errno)});
        return;
    }
    struct stat st {};
    termios t{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !is_pts_device(st.st_rdev)) {
        out.unreadable.push_back({path, "not a pseudo-terminal"});
    } else if (::tcgetattr(fd, &t) != 0) {
        out.unreadable.push_back({path, std::strerror(errno)});
    } else {
        out.ttys.push_back({path, (t.c_lflag & ECHO) != 0, (t.c_lflag & ICANON) != 0});
    }
    ::close(fd);
}

class LinuxTerminalTtys final : public TerminalTtys {
public:
    TerminalTtysRead read(std::int64_t pid) override {
        TerminalTtysRead out;
        if (pid <= 0 || pid > INT32_MAX) {
            out.failure = "no process id " + std::to_string(pid);
            return out;
        }
        const std::optional<ProcessEntry> root = read_process(pid);
        if (!root) {
            out.failure = "no process " + std::to_string(pid) + " in /proc";
            return out;
        }
        auto table = read_process_table(out.complete);
        if (table.empty()) {
            out.failure = "the process table in /proc could not be read";
            out.complete = false;
            return out;
        }

        // The terminal's own controlling tty and standard streams are those of the shell or
        // launcher that started it: keystrokes to its windows never reach them.
        const std::string own_tty = pts_path_of(root->tty_nr);
        Search search;
        add_open_ptys(pid, /*skip_standard_streams=*/true, own_tty, search);
        for (std::int64_t child : descendants_of(pid, table)) {
            const std::string controlling = pts_path_of(table.at(child).tty_nr);
            if (controlling != own_tty) search.add(controlling);
            add_open_ptys(child, /*skip_standard_streams=*/false, own_tty, search);
        }
        out.complete = out.complete && search.complete;
        for (const auto& path : search.paths) read_mode(path, out);
        return out;
    }
};

}  // namespace

std::shared_ptr<TerminalTtys> make_terminal_ttys() { return std::make_shared<LinuxTerminalTtys>(); }

}  // namespace platform
