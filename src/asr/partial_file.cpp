#include "asr/partial_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <random>
#include <system_error>

#include "asr/interrupt_cleanup.h"

namespace voice_asr_whisper {
namespace fs = std::filesystem;
namespace {

constexpr const char* SUFFIX = ".partial";
constexpr int NAME_ATTEMPTS = 100;

std::string os_error(int err) { return std::generic_category().message(err); }

std::string random_tag() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string tag(8, 'x');
    for (char& c : tag) c = ALPHABET[rng() % (sizeof ALPHABET - 1)];
    return tag;
}

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "...<pid>.<tag>" -> pid; anything else -> nullopt. Only the last two parts count, so the
// temporary file of a "<model>.verified" record is read the same way.
std::optional<std::int64_t> writer_pid(const std::string& middle) {
    const auto tag_dot = middle.rfind('.');
    if (tag_dot == std::string::npos || tag_dot == 0 || tag_dot + 1 >= middle.size()) return std::nullopt;
    const auto pid_dot = middle.rfind('.', tag_dot - 1);
    const std::size_t begin = pid_dot == std::string::npos ? 0 : pid_dot + 1;
    if (begin >= tag_dot) return std::nullopt;
    std::int64_t pid = 0;
    const auto r = std::from_chars(middle.data() + begin, middle.data() + tag_dot, pid);
    if (r.ec != std::errc() || r.ptr != middle.data() + tag_dot || pid <= 0) return std::nullopt;
    return pid;
}

bool process_alive(std::int64_t pid) {
    if (pid > INT32_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

quillet::Expected<std::unique_ptr<PartialFile>, std::string> PartialFile::create(const fs::path& target) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        fs::path path = target;
        path += "." + std::to_string(::getpid()) + "." + random_tag() + SUFFIX;
        // Registered before it exists, so no moment passes in which an interrupt would leave it.
        const int slot = register_interrupt_cleanup(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return std::unique_ptr<PartialFile>(new PartialFile(std::move(path), target, fd, slot));
        const int err = errno;
        unregister_interrupt_cleanup(slot);
        if (err != EEXIST) return quillet::Unexpected(os_error(err));
    }
    return quillet::Unexpected(os_error(EEXIST));
}

PartialFile::PartialFile(fs::path path, fs::path target, int fd, int slot)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd), slot_(slot) {}

PartialFile::~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
    unregister_interrupt_cleanup(slot_);
}

quillet::Expected<void, std::string> PartialFile::write(const char* data, std::size_t size) {
    if (fd_ < 0) return quillet::Unexpected(os_error(EBADF));
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(os_error(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

quillet::Expected<void, std::string> PartialFile::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return quillet::Unexpected(os_error(err));
    }
    if (::close(fd) != 0) return quillet::Unexpected(os_error(errno));
    return {};
}

quillet::Expected<void, std::string> PartialFile::commit() {
    if (auto closed = close(); !closed) return closed;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return quillet::Unexpected(os_error(errno));
    committed_ = true;
    unregister_interrupt_cleanup(slot_);
    slot_ = -1;
    return {};
}

std::vector<FoundPartial> sweep_partials(const fs::path& dir, const std::vector<std::string>& file_names,
                                         std::chrono::seconds max_age) {
    std::vector<FoundPartial> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return found;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!ends_with(name, SUFFIX)) continue;
        for (const auto& file : file_names) {
            if (name.rfind(file + ".", 0) != 0) continue;
            FoundPartial p;
            p.path = entry.path();
            const std::string middle = name.substr(file.size() + 1, name.size() - file.size() - 1 - std::string(SUFFIX).size());
            p.pid = writer_pid(middle);
            std::error_code time_ec;
            const auto mtime = fs::last_write_time(p.path, time_ec);
            const bool old = !time_ec && now - mtime > max_age;
            p.stale = !p.pid || old || !process_alive(*p.pid);
            if (p.stale) {
                std::error_code rm_ec;
                p.removed = fs::remove(p.path, rm_ec) && !rm_ec;
            }
            found.push_back(std::move(p));
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundPartial& a, const FoundPartial& b) { return a.path < b.path; });
    return found;
}

}  // namespace voice_asr_whisper
