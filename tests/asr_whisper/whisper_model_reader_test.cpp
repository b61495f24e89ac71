// The reader the engine loads models through: the same bytes in the same order as the file, the
// end of the file as the engine's loop expects it, and a failed read remembered.
#include "asr/whisper_model_reader.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;
using voice_asr_whisper::ModelFileReader;

// One more read through `loader` that the file cannot satisfy: it must leave zeros, not what the
// buffer held, and report the end of the file.
void expect_a_read_gives_zeros_and_the_end(whisper_model_loader& loader) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    loader.read(loader.context, buf, sizeof buf);
    EXPECT_TRUE(loader.eof(loader.context));
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\0'));
}

TEST(ModelFileReader, HandsOverTheFileInOrderThenZerosAtTheEnd) {
    TempDir dir;
    // Large enough that one read takes the large-page path into fresh anonymous memory, as the
    // engine's weights do.
    std::string bytes(5u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    write_file(dir / "m.bin", bytes);
    auto reader = ModelFileReader::open(dir / "m.bin");
    ASSERT_TRUE(reader) << reader.error();
    whisper_model_loader loader = reader->loader();

    std::string got;
    for (std::size_t n : {std::size_t(4), std::size_t(7), std::size_t(0), std::size_t(1) << 10}) {
        std::vector<char> piece(n, 'x');
        EXPECT_EQ(loader.read(loader.context, piece.data(), n), n);
        got.append(piece.data(), n);
    }
    const std::size_t large = bytes.size() - got.size();
    void* fresh = ::mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(fresh, MAP_FAILED);
    loader.read(loader.context, static_cast<char*>(fresh), large);
    got.append(static_cast<const char*>(fresh), large);
    ::munmap(fresh, large);
    EXPECT_TRUE(got == bytes);
    EXPECT_FALSE(loader.eof(loader.context));

    // The engine asks for its next header after the last tensor and stops when the file has ended.
    expect_a_read_gives_zeros_and_the_end(loader);
    EXPECT_FALSE(reader->read_error());
    loader.close(loader.context);
}

TEST(ModelFileReader, AFailedReadIsRememberedAndEndsTheFile) {
    // This process's own memory file: its first page is never mapped, so reading it fails.
    auto reader = ModelFileReader::open("/proc/self/mem");
    ASSERT_TRUE(reader) << reader.error();
    whisper_model_loader loader = reader->loader();
    expect_a_read_gives_zeros_and_the_end(loader);
    ASSERT_TRUE(reader->read_error());
    EXPECT_EQ(*reader->read_error(), "Input/output error");
}

TEST(ModelFileReader, OpenFailuresCarryTheSystemMessage) {
    TempDir dir;
    auto missing = ModelFileReader::open(dir / "absent.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
