#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {
namespace {

std::string os_message(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

quillet::Expected<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK so that a FIFO given by mistake cannot hang the open; only regular files pass.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return quillet::Unexpected(os_message(errno));
    ReadOnlyFile file(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return quillet::Unexpected(os_message(errno));
    if (S_ISDIR(st.st_mode)) return quillet::Unexpected(os_message(EISDIR));
    if (!S_ISREG(st.st_mode)) return quillet::Unexpected(std::string("not a regular file"));
    // Reads of a regular file never block; the flag is cleared for libraries that check it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

quillet::Expected<bool, std::string> ReadOnlyFile::read_at(std::uint64_t offset, unsigned char* out,
                                                           std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(os_message(errno));
        }
        if (r == 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace platform
