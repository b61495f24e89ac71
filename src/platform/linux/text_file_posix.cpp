#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;
constexpr int TEMP_NAME_ATTEMPTS = 100;

std::string system_message(int err) { return std::strerror(err); }

// Closes the descriptor on every path out of the functions below.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(other.release()) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

quillet::Expected<void, std::string> write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(system_message(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The file a write to `path` lands in: `path` itself, or the final target of the chain of
// symbolic links starting there (relative link texts count from the link's own folder).
quillet::Expected<fs::path, std::string> final_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) return quillet::Unexpected(ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return quillet::Unexpected(system_message(ELOOP));
}

std::string random_suffix() {
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy to be had: the process id and the clock still keep names apart, and the
        // exclusive create below refuses any name that exists.
        const auto mix = static_cast<unsigned long long>(::getpid()) ^ static_cast<unsigned long long>(::clock());
        std::memcpy(bytes, &mix, sizeof bytes);
    }
    char out[sizeof bytes * 2 + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
    return out;
}

struct TempFile {
    fs::path path;
    Fd fd;
};

// A new file beside `target`, created exclusively so that nothing planted there is ever reused.
quillet::Expected<TempFile, std::string> create_temp_beside(const fs::path& target, mode_t mode) {
    int err = EEXIST;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && err == EEXIST; ++attempt) {
        fs::path temp = target;
        temp += "." + random_suffix() + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return TempFile{std::move(temp), Fd{fd}};
        err = errno;
    }
    return quillet::Unexpected(system_message(err));
}

// Flushes the folder's entry list, so that the rename itself survives a power cut.
void sync_folder(const fs::path& folder) {
    Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) (void)::fsync(dir.fd);
}

quillet::Expected<void, std::string> create_parents(const fs::path& path) {
    if (!path.has_parent_path()) return {};
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return quillet::Unexpected(ec.message());
    return {};
}

}  // namespace

std::string_view strip_utf8_bom(std::string_view text) {
    if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
    return text;
}

quillet::Expected<std::string, FileReadError> read_file(const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int err = errno;
        return quillet::Unexpected(FileReadError{err == ENOENT, system_message(err)});
    }
    std::string text;
    // Sized once from the file, so that a large file costs its size and not up to twice that
    // while the text grows.
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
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

quillet::Expected<FileTail, FileReadError> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int err = errno;
        return quillet::Unexpected(FileReadError{err == ENOENT, system_message(err)});
    }
    FileTail tail;
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        if (::lseek(file.fd, st.st_size - static_cast<off_t>(max_bytes), SEEK_SET) < 0)
            return quillet::Unexpected(FileReadError{false, system_message(errno)});
        tail.cut = true;
    }
    // Whatever the size said (a file still growing, or one that cannot seek), only the last
    // `max_bytes` are ever held, plus one read's worth.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return quillet::Unexpected(FileReadError{false, system_message(errno)});
        }
        if (n == 0) break;
        tail.bytes.append(buf, static_cast<std::size_t>(n));
        if (tail.bytes.size() > max_bytes) {
            tail.bytes.erase(0, tail.bytes.size() - max_bytes);
            tail.cut = true;
        }
    }
    return tail;
}

quillet::Expected<std::string, FileReadError> read_text_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return text;
    if (!quillet::utf8::is_valid(*text)) {
        return quillet::Unexpected(FileReadError{false, "stream did not contain valid UTF-8"});
    }
    if (strip_utf8_bom(*text).size() != text->size()) text->erase(0, UTF8_BOM.size());
    return text;
}

quillet::Expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text,
                                                   FileAccess access) {
    auto target = final_target(path);
    if (!target) return quillet::Unexpected(std::move(target).error());

    mode_t mode = 0666;
    if (access == FileAccess::Private) {
        mode = 0600;
    }
    struct stat present {};
    const bool exists = ::stat(target->c_str(), &present) == 0;
    if (exists && S_ISDIR(present.st_mode)) return quillet::Unexpected(system_message(EISDIR));

    auto temp = create_temp_beside(*target, mode);
    if (!temp) return quillet::Unexpected(std::move(temp).error());
    auto fail = [&](std::string message) -> quillet::Expected<void, std::string> {
        ::unlink(temp->path.c_str());
        return quillet::Unexpected(std::move(message));
    };

    // A file the user restricted stays restricted; a private one is private even if it was not.
    if (access == FileAccess::Private) {
        if (::fchmod(temp->fd.fd, 0600) != 0) return fail(system_message(errno));
    } else if (exists) {
        if (::fchmod(temp->fd.fd, present.st_mode & 07777) != 0) return fail(system_message(errno));
    }
    if (auto written = write_all(temp->fd.fd, text); !written) return fail(std::move(written).error());
    if (::fsync(temp->fd.fd) != 0) return fail(system_message(errno));
    if (::close(temp->fd.release()) != 0) return fail(system_message(errno));
    if (::rename(temp->path.c_str(), target->c_str()) != 0) return fail(system_message(errno));
    sync_folder(target->parent_path());
    return {};
}

quillet::Expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text,
                                                FileAccess access) {
    if (auto made = create_parents(path); !made) return made;
    return replace_file(path, text, access);
}

quillet::Expected<bool, std::string> create_new_file(const std::filesystem::path& path, std::string_view text) {
    if (auto made = create_parents(path); !made) return quillet::Unexpected(std::move(made).error());
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        if (errno == EEXIST) return false;
        return quillet::Unexpected(system_message(errno));
    }
    if (auto written = write_all(file.fd, text); !written) {
        ::unlink(path.c_str());
        return quillet::Unexpected(std::move(written).error());
    }
    if (::close(file.release()) != 0) return quillet::Unexpected(system_message(errno));
    return true;
}

}  // namespace platform
