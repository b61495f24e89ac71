// The wlr-data-control clipboard against a headless sway session, with wl-copy and wl-paste (run
// as the session's user) standing for the other applications: every type of the clipboard is
// saved and put back byte for byte, and a clipboard someone else changed after our write is left
// alone by the restore.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sstream>

#include "live/clipboard_guard.h"
#include "platform/pasteboard.h"
#include "support/main_context.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wayland_session.h"
#include "wayland/shared_session.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::pump_until;
using testing_support::run_pumping;
using testing_support::WaylandSession;


std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class DataControlClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        session_ = wayland_test::shared_session(why);
        // sway is part of the machine's setup (scripts/setup): a missing one fails, never skips.
        ASSERT_NE(session_, nullptr) << why;
        auto opened = platform::open_wayland_pasteboard();
        ASSERT_TRUE(opened) << opened.error().display();
        pasteboard_ = *opened;
    }

    void TearDown() override {
        pasteboard_.reset();
        // wl-copy keeps the clipboard until someone takes it: ending it is the only way.
        for (auto& owner : owners_) owner->finish(1s);
    }

    // Another application takes the clipboard with `bytes` as `type` and keeps it until it loses it.
    void copy_elsewhere(const std::string& type, const std::string& bytes) {
        auto file = session_->dir() / "bin" / ("copied-" + std::to_string(owners_.size()));
        testing_support::write_file(file, bytes);
        std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
        auto before = count();
        owners_.push_back(std::make_unique<Process>(
            session_->as_user({"/bin/sh", "-c", "exec /usr/bin/wl-copy --foreground --type \"$0\" <\"$1\"", type,
                              file.string()}),
            testing_support::ProcessOptions{}));
        ASSERT_TRUE(pump_until(30s, [&] { return count() > before; }))
            << "wl-copy never took the clipboard: " << owners_.back()->err();
    }

    std::int64_t count() {
        auto now = pasteboard_->change_count();
        return now ? *now : -1;
    }

    // What another application gets when it pastes `type`; the main context keeps serving meanwhile.
    std::string paste_elsewhere(const std::string& type) {
        auto result = run_pumping(session_->as_user({"/usr/bin/wl-paste", "--no-newline", "--type", type}), 30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    std::vector<std::string> types_elsewhere() {
        auto result = run_pumping(session_->as_user({"/usr/bin/wl-paste", "--list-types"}), 30s);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::vector<std::string> types;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) types.push_back(line);
        std::sort(types.begin(), types.end());
        return types;
    }

    WaylandSession* session_ = nullptr;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::vector<std::unique_ptr<Process>> owners_;
};

TEST_F(DataControlClipboard, TextAndImageComeBackByteForByteAfterOurTranscript) {
    // Binary data with every byte value, NULs included, larger than a pipe's buffer.
    std::string image(300 * 1024, '\0');
    std::mt19937 random(7);
    for (auto& c : image) c = static_cast<char>(random() & 0xff);
    const std::string text = "grüße, \"quoted\"\nsecond line";
    struct Case {
        const char* name;
        std::string type;
        std::string bytes;
    };
    const Case cases[] = {{"text", "text/plain;charset=utf-8", text}, {"image", "image/png", image}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copy_elsewhere(c.type, c.bytes);
        auto saved = pasteboard_->snapshot();
        ASSERT_TRUE(saved) << saved.error().display();
        EXPECT_TRUE(saved->complete);
        ASSERT_FALSE(saved->items.empty());
        auto listed = types_elsewhere();

        auto written = pasteboard_->write_text("the transcript");
        ASSERT_TRUE(written) << written.error().display();
        EXPECT_GT(*written, saved->change_count);
        EXPECT_EQ(paste_elsewhere("text/plain"), "the transcript");

        auto restored = voice_live::ClipboardGuard::restore_now({*saved, *written, true}, *pasteboard_);
        ASSERT_TRUE(restored) << restored.error().display();
        EXPECT_EQ(restored->kind, voice_live::RestoreOutcome::Kind::Restored);
        EXPECT_EQ(types_elsewhere(), listed);
        EXPECT_TRUE(paste_elsewhere(c.type) == c.bytes) << "the restored " << c.type << " differs";
        for (const auto& item : saved->items) {
            EXPECT_TRUE(bytes_text(item.data) == c.bytes) << item.type;
        }
    }
}

TEST_F(DataControlClipboard, AClipboardChangedAfterOurWriteIsNotOverwritten) {
    copy_elsewhere("text/plain", "what the user had");
    auto saved = pasteboard_->snapshot();
    ASSERT_TRUE(saved) << saved.error().display();
    auto written = pasteboard_->write_text("the transcript");
    ASSERT_TRUE(written) << written.error().display();

    copy_elsewhere("text/plain", "copied meanwhile");
    auto restored = voice_live::ClipboardGuard::restore_now({*saved, *written, true}, *pasteboard_);
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_EQ(restored->kind, voice_live::RestoreOutcome::Kind::ChangedSince);
    EXPECT_EQ(restored->expected, *written);
    EXPECT_GT(restored->found, *written);
    EXPECT_EQ(paste_elsewhere("text/plain"), "copied meanwhile");
}

TEST_F(DataControlClipboard, AnOwnerThatNeverAnswersLeavesTheSnapshotIncompleteWithoutHoldingUpTheLoop) {
    copy_elsewhere("text/plain", "held by a stopped owner");
    // A stopped process never writes what it is asked for, nor closes the pipe.
    ::kill(owners_.back()->pid(), SIGSTOP);
    int calls = 0;
    std::optional<platform::ClipboardResult<platform::ClipboardSnapshot>> saved;
    pasteboard_->snapshot_then([&](platform::ClipboardResult<platform::ClipboardSnapshot> got) {
        ++calls;
        saved = std::move(got);
    });
    EXPECT_EQ(calls, 0) << "the snapshot waited for the owner instead of returning";
    // The main context goes on serving other sources while the owner is silent.
    bool ticked = false;
    g_timeout_add(
        50, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ticked);
    ASSERT_TRUE(pump_until(30s, [&] { return ticked; }));
    EXPECT_EQ(calls, 0) << "the snapshot ended before the owner's time limit";
    // One read's time limit (1 s) and the whole snapshot's budget (2 s), with room for a busy machine.
    ASSERT_TRUE(pump_until(30s, [&] { return saved.has_value(); }));
    ::kill(owners_.back()->pid(), SIGCONT);
    ASSERT_TRUE(*saved) << saved->error().display();
    EXPECT_FALSE((*saved)->complete);
    EXPECT_TRUE((*saved)->items.empty());
    // wl-copy lists the other text types beside the one it was given; none could be read.
    auto& missed = (*saved)->unavailable_types;
    EXPECT_NE(std::find(missed.begin(), missed.end(), "text/plain"), missed.end());
    // Done once, and nothing arrives after the owner wakes up.
    pump_until(300ms, [] { return false; });
    EXPECT_EQ(calls, 1);
}

TEST_F(DataControlClipboard, ASnapshotUnderWayWhenTheClipboardIsClosedIsDroppedUncalled) {
    copy_elsewhere("text/plain", "held by a stopped owner");
    ::kill(owners_.back()->pid(), SIGSTOP);
    bool called = false;
    pasteboard_->snapshot_then([&](auto) { called = true; });
    pasteboard_.reset();
    pump_until(2500ms, [] { return false; });
    ::kill(owners_.back()->pid(), SIGCONT);
    EXPECT_FALSE(called);
}

}  // namespace
