// A FILE* that collects what is written to it in memory (never a terminal), for exact-output tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace insertion_test {

class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&buf_, &len_)) {}
    ~MemoryStream() {
        std::fclose(file_);
        std::free(buf_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* file() const { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buf_, len_);
    }

private:
    char* buf_ = nullptr;
    std::size_t len_ = 0;
    std::FILE* file_;
};

}  // namespace insertion_test
