#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace platform {

namespace {

std::string system_message(int err) { return std::strerror(err); }

// Closes the descriptor on every path out of the functions below.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Creates or truncates the file and writes all of `text`.
quillet::Expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view text) {
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return quillet::Unexpected(system_message(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(system_message(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return quillet::Unexpected(system_message(errno));
    return {};
}

}  // namespace

quillet::Expected<std::string, FileReadError> read_file(const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int err = errno;
        return quillet::Unexpected(FileReadError{err == ENOENT, system_message(err)});
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(FileReadError{false, system_message(errno)});
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

quillet::Expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (text && !quillet::utf8::is_valid(*text)) {
        return quillet::Unexpected(FileReadError{false, "stream did not contain valid UTF-8"});
    }
    return text;
}

quillet::Expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return quillet::Unexpected(ec.message());
    }
    return write_whole(path, text);
}

quillet::Expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path partial = path;
    partial += ".partial";
    auto written = write_whole(partial, text);
    if (written && ::rename(partial.c_str(), path.c_str()) != 0) written = quillet::Unexpected(system_message(errno));
    if (!written) ::unlink(partial.c_str());
    return written;
}

}  // namespace platform
