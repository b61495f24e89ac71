/*
 * Checks the text layer below the settings: splitting into lines, quoting a line for a message,
 * and reading and writing whole files. Reading keeps three outcomes apart: text, no file, and an
 * error with its message. Writing replaces the whole content and makes the folders it needs.
 */
#include <gtest/gtest.h>

#include "app/settings/key_value_file.h"
#include "support/temp_dir.h"

namespace kv = settings::kv;
using testing_support::TempDir;

TEST(KeyValueFile, SplitsLinesAtLineFeeds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    };
    // A line feed ends a line rather than separating two, so "a\nb\n" gives two lines, not three.
    const Case cases[] = {
        {"empty text has no lines", "", {}},
        {"final line feed adds no empty line", "a\nb\n", {"a", "b"}},
        {"last line without line feed counts", "a\nb", {"a", "b"}},
        {"carriage return before line feed dropped", "a\r\nb\r\n", {"a", "b"}},
        {"lone carriage return kept", "a\rb\nc\r", {"a\rb", "c\r"}},
        {"blank lines count", "\n\nx", {"", "", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = kv::split_lines(c.text);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.want);
    }
}

TEST(KeyValueFile, QuotesLinesLikeADebugString) {
    EXPECT_EQ(kv::debug_quoted("  word"), "\"  word\"");
    EXPECT_EQ(kv::debug_quoted("a\\b\"c\td\re\nf"), "\"a\\\\b\\\"c\\td\\re\\nf\"");
    EXPECT_EQ(kv::debug_quoted(std::string("x\x01y\x1b", 4)), "\"x\\u{1}y\\u{1b}\"");
    EXPECT_EQ(kv::debug_quoted("\x7f"), "\"\\u{7f}\"");
    EXPECT_EQ(kv::debug_quoted("caf\xc3\xa9 'q'"), "\"caf\xc3\xa9 'q'\"");
}

TEST(KeyValueFile, ReadsMissingFileAsAbsentAndRejectsBadUtf8) {
    TempDir dir;
    auto missing = kv::read_text_file(dir / "nope.txt");
    ASSERT_TRUE(missing);
    // The outer result is a success and the inner optional is empty: absence is not an error.
    EXPECT_FALSE(missing->has_value());

    testing_support::write_file(dir / "bad.txt", "a = \xff\xfe\n");
    auto bad = kv::read_text_file(dir / "bad.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

    auto folder = kv::read_text_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(KeyValueFile, WriteCreatesMissingFoldersAndReplacesContent) {
    TempDir dir;
    auto target = dir / "a/b/c/file.txt";
    ASSERT_TRUE(kv::write_text_file(target, "long old content\n"));
    ASSERT_TRUE(kv::write_text_file(target, "new\n"));
    EXPECT_EQ(testing_support::read_file(target), "new\n");

    testing_support::write_file(dir / "plain", "x");
    // A regular file stands where a folder is needed, so the folder cannot be made.
    auto under_file = kv::write_text_file(dir / "plain/file.txt", "x");
    EXPECT_FALSE(under_file);
}
