// Files the program only reads, opened so that a wrong path cannot hang it: a FIFO given by
// mistake does not block the open, and only a regular file is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/expected.h"

namespace platform {

class ReadOnlyFile {
public:
    // Opens `path` for reading. The error is the system's message ("No such file or directory",
    // "Is a directory"), or "not a regular file" for a FIFO, a device or a socket.
    static quillet::Expected<ReadOnlyFile, std::string> open(const std::filesystem::path& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // The size when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads exactly `n` bytes at `offset` (the file position is left alone); false when the file
    // ends first. The error is the system's message.
    quillet::Expected<bool, std::string> read_at(std::uint64_t offset, unsigned char* out, std::size_t n) const;

    // The open descriptor, for a library that reads the file itself (libsndfile). It stays
    // owned by this object and is closed with it.
    int descriptor() const { return fd_; }

private:
    ReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    int fd_;
    std::uint64_t size_;
};

}  // namespace platform
