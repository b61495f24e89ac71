// Finding the mapping that holds an address, and the large-page hint taking effect on it.
#include "platform/memory_advice.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "AnonHugePages:" figure (kB) of the smaps entry that starts at `begin`.
long anon_huge_kb(std::uintptr_t begin) {
    std::istringstream smaps(read_text("/proc/self/smaps"));
    std::string line;
    bool in_entry = false;
    while (std::getline(smaps, line)) {
        if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            in_entry = std::stoull(line.substr(0, line.find('-')), nullptr, 16) == begin;
        } else if (in_entry && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(14));
        }
    }
    return -1;
}

struct AnonymousBlock {
    std::size_t size;
    void* at;
    explicit AnonymousBlock(std::size_t n)
        : size(n), at(::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~AnonymousBlock() { ::munmap(at, size); }
};

TEST(MemoryAdvice, TellsTheProgramsOwnAnonymousMemoryFromOtherMappings) {
    AnonymousBlock block(std::size_t(8) << 20);
    ASSERT_NE(block.at, MAP_FAILED);
    const auto begin = reinterpret_cast<std::uintptr_t>(block.at);
    auto found = platform::mapping_at(static_cast<char*>(block.at) + 12345);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->own_anonymous);
    EXPECT_LE(found->range.begin, begin);
    EXPECT_GE(found->range.end, begin + block.size);

    int on_the_stack = 0;
    auto stack = platform::mapping_at(&on_the_stack);
    ASSERT_TRUE(stack);
    EXPECT_FALSE(stack->own_anonymous);

    auto code = platform::mapping_at(reinterpret_cast<const void*>(&anon_huge_kb));
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->own_anonymous);

    EXPECT_FALSE(platform::mapping_at(nullptr));
}

// Where the system offers large pages on request, memory given the hint before it is first
// touched is filled with them.
TEST(MemoryAdvice, HintedMemoryIsFilledWithLargePages) {
    const std::string mode = read_text("/sys/kernel/mm/transparent_hugepage/enabled");
    AnonymousBlock block(std::size_t(16) << 20);
    ASSERT_NE(block.at, MAP_FAILED);
    const auto begin = reinterpret_cast<std::uintptr_t>(block.at);
    platform::prefer_large_pages({begin, begin + block.size});
    std::memset(block.at, 0x5a, block.size);
    EXPECT_EQ(static_cast<unsigned char*>(block.at)[block.size - 1], 0x5a);
    const long huge_kb = anon_huge_kb(begin);
    if (mode.empty() || mode.find("[never]") != std::string::npos) {
        EXPECT_EQ(huge_kb, 0) << mode;
    } else {
        // 16 MiB at any alignment holds at least three whole 2 MiB pages.
        EXPECT_GE(huge_kb, 3 * 2048) << mode;
    }
}

}  // namespace
