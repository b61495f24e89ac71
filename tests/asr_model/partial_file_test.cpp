// Temporary files of downloads and imports: one per operation, gone on every way out but the
// rename, and leftovers of dead writers swept away.
#include "asr/partial_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Two writers aim at the same target at once. The first commits and the second does not, so the
// target must hold the first one's bytes and neither temporary file may survive.
TEST(PartialFile, EachOperationGetsItsOwnFileRemovedUnlessCommitted) {
    TempDir dir;
    const fs::path target = dir / "small.bin";
    auto a = PartialFile::create(target);
    auto b = PartialFile::create(target);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    const fs::path a_path = (*a)->path(), b_path = (*b)->path();
    EXPECT_NE(a_path, b_path);
    // The name is the target's name, the process id, eight lowercase letters or digits, and
    // ".partial". The process id is what later lets a sweep ask whether the writer still lives.
    const std::regex name("small\\.bin\\." + std::to_string(::getpid()) + "\\.[a-z0-9]{8}\\.partial");
    EXPECT_TRUE(std::regex_match(a_path.filename().string(), name)) << a_path;
    EXPECT_EQ(a_path.parent_path(), dir.path());

    ASSERT_TRUE((*a)->write("abc", 3));
    ASSERT_TRUE((*a)->commit());
    ASSERT_TRUE((*b)->write("xyz", 3));
    // Resetting destroys the object inside the result, which is when an uncommitted file is
    // deleted. The checks must come after this; for the committed one they also show that
    // destruction leaves the renamed target alone.
    a->reset();
    b->reset();
    EXPECT_EQ(read_file(target), "abc");
    EXPECT_FALSE(fs::exists(a_path));
    EXPECT_FALSE(fs::exists(b_path)) << "an uncommitted file is removed";
}

TEST(PartialFile, MissingFolderIsAnError) {
    TempDir dir;
    auto f = PartialFile::create(dir / "absent" / "small.bin");
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "No such file or directory");
}

// A leftover is stale when its writer is gone, when its name carries no writer, or when it is too
// old even though its process id is alive. Files that are listed but not stale stay on disk; names
// that do not belong to a given target are not listed at all.
TEST(PartialFile, SweepRemovesWhatNoLiveWriterHolds) {
    TempDir dir;
    const std::string me = std::to_string(::getpid());
    const std::string nobody = "1073741823";  // above any pid_max
    struct Case {
        std::string name;
        bool old;
        bool listed;
        bool stale;
    };
    const Case cases[] = {
        {"small.bin." + me + ".abcdefgh.partial", false, true, false},
        {"small.bin." + me + ".oldoldol.partial", true, true, true},
        {"small.bin." + nobody + ".deadbeef.partial", false, true, true},
        {"small.bin.partial", false, true, true},  // an older version's name: no writer to ask
        {"small.bin.verified." + nobody + ".deadbeef.partial", false, true, true},
        {"other.bin." + me + ".abcdefgh.partial", false, true, false},
        {"small.bin", false, false, false},
        {"notes.partial", false, false, false},
        {"small.binary.1.abc.partial", false, false, false},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, "x");
        // The other files are only moments old, so age alone separates the two names that carry
        // this process's id for small.bin.
        if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(25));
    }
    // "small.binary.1.abc.partial" begins with the letters of a target but not with "small.bin.",
    // so it must be passed over.
    const auto found = sweep_partials(dir.path(), {"small.bin", "other.bin"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&](const FoundPartial& p) { return p.path.filename() == c.name; });
        ASSERT_EQ(it != found.end(), c.listed);
        EXPECT_EQ(fs::exists(dir / c.name), !c.stale);
        if (it == found.end()) continue;
        EXPECT_EQ(it->stale, c.stale);
        EXPECT_EQ(it->removed, c.stale);
    }
    // The loop looks up known names only; the total also catches duplicates and unexpected
    // entries.
    EXPECT_EQ(found.size(), 6u);
    // A folder that does not exist gives an empty result and not an error.
    EXPECT_TRUE(sweep_partials(dir / "absent", {"small.bin"}).empty());
}

}  // namespace
}  // namespace voice_asr_whisper
