// The agent's log file: private to the user, and moved aside at its size cap (keeping one older
// file) when the agent starts and while it runs. The tests point descriptors of their own at it,
// never their own standard streams.
#include "platform/stream_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::StreamLog;
using testing_support::files_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Two descriptors standing for standard output and standard error, closed at the end.
class Streams {
public:
    Streams() : fds_{::open("/dev/null", O_WRONLY | O_CLOEXEC), ::open("/dev/null", O_WRONLY | O_CLOEXEC)} {}
    ~Streams() {
        for (int fd : fds_) ::close(fd);
    }
    std::vector<int> fds() const { return {fds_[0], fds_[1]}; }
    void out(const std::string& text) const { ASSERT_EQ(::write(fds_[0], text.data(), text.size()), ssize_t(text.size())); }
    void err(const std::string& text) const { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }

private:
    int fds_[2];
};

// A umask that would otherwise leave the file readable and writable by everyone.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(StreamLog, IsPrivateWhetherNewOrAlreadyThere) {
    ScopedUmask open_umask(0);
    TempDir dir;
    struct Case {
        const char* name;
        bool exists;
    };
    for (const Case c : {Case{"new file in a new folder", false}, Case{"file from an earlier version", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path log = dir / (std::string(c.exists ? "old" : "new") + "/state/quillet-voice.log");
        if (c.exists) {
            write_file(log, "earlier\n");
            fs::permissions(log, fs::perms(0666));
        }
        Streams streams;
        auto opened = StreamLog::redirect(log, 1024, streams.fds());
        ASSERT_TRUE(opened);
        EXPECT_EQ(mode_of(log), 0600u);
        streams.out("out\n");
        streams.err("err\n");
        EXPECT_EQ(read_file(log), std::string(c.exists ? "earlier\n" : "") + "out\nerr\n");
    }
}

TEST(StreamLog, MovesAsideAtTheCapKeepingOneOlderFile) {
    TempDir dir;
    const fs::path log = dir / "quillet-voice.log";
    const fs::path old = dir / "quillet-voice.log.1";
    Streams streams;
    auto opened = StreamLog::redirect(log, 100, streams.fds());
    ASSERT_TRUE(opened);

    streams.out(std::string(99, 'a'));
    EXPECT_FALSE(opened->rotate_if_full());  // one byte short of the cap
    EXPECT_FALSE(fs::exists(old));
    streams.err("b");
    EXPECT_TRUE(opened->rotate_if_full());
    EXPECT_EQ(read_file(old), std::string(99, 'a') + "b");
    EXPECT_EQ(read_file(log), "");
    EXPECT_EQ(mode_of(log), 0600u);

    // Both streams write to the new file; the next full file replaces the older one.
    streams.out(std::string(60, 'c'));
    streams.err(std::string(60, 'd'));
    EXPECT_TRUE(opened->rotate_if_full());
    EXPECT_EQ(read_file(old), std::string(60, 'c') + std::string(60, 'd'));
    EXPECT_EQ(read_file(log), "");
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"quillet-voice.log", "quillet-voice.log.1"}));
}

TEST(StreamLog, AFullLogIsMovedAsideWhenTheAgentStarts) {
    TempDir dir;
    const fs::path log = dir / "quillet-voice.log";
    write_file(dir / "quillet-voice.log.1", "oldest\n");
    write_file(log, std::string(100, 'x'));
    Streams streams;
    auto opened = StreamLog::redirect(log, 100, streams.fds());
    ASSERT_TRUE(opened);
    streams.out("started\n");
    EXPECT_EQ(read_file(log), "started\n");
    EXPECT_EQ(read_file(dir / "quillet-voice.log.1"), std::string(100, 'x'));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"quillet-voice.log", "quillet-voice.log.1"}));
}

TEST(StreamLog, ChecksAtMostOncePerInterval) {
    TempDir dir;
    const fs::path log = dir / "quillet-voice.log";
    Streams streams;
    auto opened = StreamLog::redirect(log, 10, streams.fds());
    ASSERT_TRUE(opened);
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

    opened->check(start);  // not full: nothing moves, but the interval starts
    streams.out(std::string(10, 'a'));
    opened->check(start + platform::STREAM_LOG_CHECK_INTERVAL - std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(dir / "quillet-voice.log.1"));
    opened->check(start + platform::STREAM_LOG_CHECK_INTERVAL);
    EXPECT_EQ(read_file(dir / "quillet-voice.log.1"), std::string(10, 'a'));
}

TEST(StreamLog, AnUnopenableFileLeavesTheStreamsAlone) {
    TempDir dir;
    write_file(dir / "blocker", "a file where a folder should be");
    Streams streams;
    EXPECT_FALSE(StreamLog::redirect(dir / "blocker/quillet-voice.log", 100, streams.fds()));
}

}  // namespace
