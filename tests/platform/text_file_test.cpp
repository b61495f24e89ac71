/*
 * Runs the reading, replacing and creating of text files on real files in a temporary folder that
 * each test makes afresh. The unqualified helpers prepare and read back the files, while the
 * functions under test carry the platform:: prefix. Afterwards the disk itself is examined, so
 * permissions, links and leftover files are checked besides the returned result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    return st.st_mode & 07777;
}

std::size_t entries_in(const fs::path& folder) {
    std::size_t n = 0;
    // Subfolders are not entered, but names starting with a dot are reported, so a hidden
    // temporary file counts too.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(TextFile, ReadingDropsALeadingByteOrderMarkOnly) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    // A hex escape takes in all hex digits that follow it, so the text after a mark starts with k
    // or x; a letter such as b would become part of the last byte.
    const Case cases[] = {
        {"mark dropped", "\xEF\xBB\xBFkey = v\n", "key = v\n"},
        {"a second mark is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"mark later in the text kept", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"only a mark", "\xEF\xBB\xBF", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "f.txt", c.bytes);
        auto text = platform::read_text_file(dir / "f.txt");
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.want);
    }
}

TEST(TextFile, ReplacingKeepsTheFilesAccessOrMakesItPrivate) {
    TempDir dir;
    const auto kept = dir / "kept.txt";
    write_file(kept, "old");
    ::chmod(kept.c_str(), 0640);
    ASSERT_TRUE(platform::replace_file(kept, "new"));
    EXPECT_EQ(read_file(kept), "new");
    EXPECT_EQ(mode_of(kept), 0640u);

    const auto bundle = dir / "deep/er/bundle.txt";
    ASSERT_TRUE(platform::write_file(bundle, "private", platform::FileAccess::Private));
    EXPECT_EQ(mode_of(bundle), 0600u);
    ::chmod(bundle.c_str(), 0644);
    // Unlike replace_file above, which kept 0640, a private write has to narrow an existing 0644
    // file again.
    ASSERT_TRUE(platform::write_file(bundle, "again", platform::FileAccess::Private));
    EXPECT_EQ(mode_of(bundle), 0600u);
    // The two are kept.txt and the folder deep; the bundle lies further down and is not counted.
    EXPECT_EQ(entries_in(dir.path()), 2u) << "no temporary file may be left beside the targets";
}

TEST(TextFile, ReplacingFollowsAChainOfLinksToTheFinalTarget) {
    TempDir dir;
    fs::create_directories(dir / "a/b");
    write_file(dir / "a/b/real.txt", "old");
    fs::create_symlink("b/real.txt", dir / "a/middle");  // relative to the link's own folder
    fs::create_symlink(dir / "a/middle", dir / "link");
    // The path goes link, a/middle, a/b/real.txt; looking for b/real.txt from the temporary folder
    // instead of from a would miss the file.
    ASSERT_TRUE(platform::replace_file(dir / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "a/middle"));
    EXPECT_EQ(read_file(dir / "a/b/real.txt"), "new");
    EXPECT_EQ(entries_in(dir / "a/b"), 1u);

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    auto looped = platform::replace_file(dir / "loop1", "x");
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links");

    auto folder = platform::replace_file(dir / "a", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(TextFile, CreatingANewFileNeverTouchesOneThatExists) {
    TempDir dir;
    auto created = platform::create_new_file(dir / "x/new.txt", "starter");
    ASSERT_TRUE(created);
    EXPECT_TRUE(*created);
    EXPECT_EQ(read_file(dir / "x/new.txt"), "starter");

    write_file(dir / "x/mine.txt", "the user's");
    fs::create_symlink("mine.txt", dir / "x/link.txt");
    fs::create_symlink("nowhere.txt", dir / "x/dangling.txt");
    // A name already taken is a successful false, not an error, and a link counts as taken even
    // when its target does not exist.
    for (const char* name : {"mine.txt", "link.txt", "dangling.txt"}) {
        SCOPED_TRACE(name);
        auto again = platform::create_new_file(dir / "x" / name, "starter");
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
    }
    EXPECT_EQ(read_file(dir / "x/mine.txt"), "the user's");
    EXPECT_FALSE(fs::exists(dir / "x/nowhere.txt"));
}

}  // namespace
