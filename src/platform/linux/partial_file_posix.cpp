/*
 * Writes output to a uniquely named file beside its target and renames it into place on commit, so
 * the target never shows half-written content. Until then the name is registered for interrupt
 * cleanup, and the destructor deletes a file that was not committed. Callers create, write, then
 * commit, which closes the file itself.
 */
#include "platform/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/interrupt_cleanup.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

constexpr int NAME_ATTEMPTS = 100;

std::string os_error(int err) { return std::generic_category().message(err); }

std::string random_tag() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string tag(8, 'x');
    // The array's size includes the terminating zero, so one is subtracted to pick among the 36
    // visible characters.
    for (char& c : tag) c = ALPHABET[rng() % (sizeof ALPHABET - 1)];
    return tag;
}

}  // namespace

quillet::Expected<std::unique_ptr<PartialFile>, std::string> PartialFile::create(const fs::path& target) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        fs::path path = target;
        // Appends to the file name without a separator, so the file stays in the target's
        // directory, where a rename need not cross file systems.
        path += "." + std::to_string(::getpid()) + "." + random_tag() + PARTIAL_SUFFIX;
        // Registered before it exists, so no moment passes in which an interrupt would leave it.
        const int slot = register_interrupt_cleanup(path);
        // O_EXCL makes a name already taken fail with EEXIST, which leads to another attempt with
        // a new tag; other errors end the search.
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
    // Deleted before the slot is released, so an interrupt in between still finds the name
    // registered.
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
        // write may accept fewer bytes than asked, so the loop goes on with the rest.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

quillet::Expected<void, std::string> PartialFile::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // Cleared first so that the destructor cannot close the same descriptor again, whichever way
    // this returns.
    fd_ = -1;
    if (::fsync(fd) != 0) {
        // Saved because the close that follows may overwrite errno.
        const int err = errno;
        ::close(fd);
        return quillet::Unexpected(os_error(err));
    }
    if (::close(fd) != 0) return quillet::Unexpected(os_error(errno));
    return {};
}

quillet::Expected<void, std::string> PartialFile::commit() {
    // The data is flushed to disk before the rename, so a failed flush leaves the target
    // untouched.
    if (auto closed = close(); !closed) return closed;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return quillet::Unexpected(os_error(errno));
    committed_ = true;
    unregister_interrupt_cleanup(slot_);
    // The destructor's unregister call ignores a negative slot, so a slot since taken by another
    // file is not freed.
    slot_ = -1;
    return {};
}

}  // namespace platform
