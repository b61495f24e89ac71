/*
 * Checks the file hasher against known SHA-256 values and a path that does not exist, and checks
 * that comparing two hex digests ignores letter case but not a changed or absent digit.
 */
#include "asr/model_digest.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

TEST(ModelDigest, KnownDigests) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string contents;
        const char* want;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Larger than one 65536-byte read, so the digest spans several updates.
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is rewritten for each case, so a write that kept old bytes would spoil the
        // next digest.
        write_file(dir / "f", c.contents);
        auto got = sha256_file_hex(dir / "f");
        // Stops the test here on failure, before the result is dereferenced.
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(ModelDigest, MissingFileIsAnError) {
    TempDir dir;
    auto got = sha256_file_hex(dir / "missing");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "No such file or directory");
}

TEST(ModelDigest, SameDigestIgnoresLetterCase) {
    EXPECT_TRUE(same_digest("ba7816bf", "BA7816BF"));
    EXPECT_TRUE(same_digest("ba7816bf", "ba7816bf"));
    EXPECT_FALSE(same_digest("ba7816bf", "ba7816be"));
    // A digest that is just the beginning of the other must not count as equal.
    EXPECT_FALSE(same_digest("ba7816bf", "ba7816b"));
}

}  // namespace
}  // namespace voice_asr_whisper
