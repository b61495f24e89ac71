#include "platform/stream_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace platform {
namespace {

constexpr mode_t PRIVATE_FILE = 0600;

// Opens the log for appending, private to the user whatever the umask, and an older file made
// private too (an earlier version created it readable by everyone).
int open_private(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, PRIVATE_FILE);
    if (fd < 0) return -1;
    if (::fchmod(fd, PRIVATE_FILE) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uintmax_t size_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uintmax_t>(st.st_size);
}

std::filesystem::path old_log(const std::filesystem::path& path) {
    std::filesystem::path old = path;
    old += ".1";
    return old;
}

// Points every one of `fds` at `fd` (then closed). Whatever the streams buffered goes out first,
// to the file it was written for.
bool point_at(int fd, const std::vector<int>& fds) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    bool ok = true;
    for (int target : fds) ok = ::dup2(fd, target) >= 0 && ok;
    ::close(fd);
    return ok;
}

}  // namespace

std::optional<StreamLog> StreamLog::redirect(const std::filesystem::path& path, std::uintmax_t cap,
                                             std::vector<int> fds) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::nullopt;
    int fd = open_private(path);
    if (fd < 0) return std::nullopt;
    if (size_of(fd) >= cap && ::rename(path.c_str(), old_log(path).c_str()) == 0) {
        ::close(fd);
        fd = open_private(path);
        if (fd < 0) return std::nullopt;
    }
    if (!point_at(fd, fds)) return std::nullopt;
    return StreamLog(path, cap, std::move(fds));
}

bool StreamLog::rotate_if_full() {
    if (fds_.empty() || size_of(fds_.front()) < cap_) return false;
    // The rename replaces the older file in one step; a failure leaves everything as it was and
    // the next check tries again.
    if (::rename(path_.c_str(), old_log(path_).c_str()) != 0) return false;
    const int fd = open_private(path_);
    if (fd < 0) return false;
    return point_at(fd, fds_);
}

void StreamLog::check(std::chrono::steady_clock::time_point now) {
    if (last_check_ && now - *last_check_ < STREAM_LOG_CHECK_INTERVAL) return;
    last_check_ = now;
    rotate_if_full();
}

}  // namespace platform
