/*
 * Writes short takes into a temporary folder and compares the resulting file byte by byte with the
 * expected WAV layout, then covers a take without samples and a path that cannot be opened.
 */
#include "app/bench/take_wav.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;

std::uint32_t u32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte because WAV numbers are little-endian: 80 3e 00 00 reads as
    // 0x3e80, or 16000. The unsigned cast stops bytes above 0x7f from being sign-extended.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(BenchTakeWav, WritesStandardPcmWav) {
    TempDir dir;
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768};
    ASSERT_TRUE(bench::write_wav(dir / "t.wav", samples));
    const std::string bytes = read_file(dir / "t.wav");
    ASSERT_EQ(bytes.size(), 44u + 10u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 54 - 8 = 46.
    EXPECT_EQ(u32_at(bytes, 4), 36u + 10u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(bytes.substr(20, 4), std::string("\x01\x00\x01\x00", 4));  // PCM, mono
    EXPECT_EQ(u32_at(bytes, 24), 16000u);
    EXPECT_EQ(u32_at(bytes, 28), 32000u);
    EXPECT_EQ(bytes.substr(32, 4), std::string("\x02\x00\x10\x00", 4));  // block align 2, 16 bits
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32_at(bytes, 40), 10u);
    EXPECT_EQ(bytes.substr(44), std::string("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80", 10));
}

TEST(BenchTakeWav, EmptyTakeAndErrors) {
    TempDir dir;
    ASSERT_TRUE(bench::write_wav(dir / "empty.wav", {}));
    EXPECT_EQ(read_file(dir / "empty.wav").size(), 44u);

    // The folder "missing" is never created, so opening the file fails.
    const auto failed = bench::write_wav(dir / "missing" / "t.wav", std::vector<std::int16_t>{1});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), "creating WAV writer: No such file or directory");
}

}  // namespace
