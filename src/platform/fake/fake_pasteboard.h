// An in-memory clipboard for tests of the insertion policy: a list of items and a change count
// that moves on every write, with scriptable failures and a record of what was done. Safe to use
// from several threads; tasks posted to the owner thread wait until the test runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

class FakePasteboard : public Pasteboard {
public:
    ClipboardResult<ClipboardSnapshot> snapshot() override;
    ClipboardResult<std::int64_t> write_text(std::string_view text) override;
    ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) override;
    ClipboardResult<void> clear() override;
    ClipboardResult<std::int64_t> change_count() override;
    void settle(std::chrono::milliseconds delay) override;
    void post_to_owner(std::function<void()> task) override;

    // What another application does: replace the contents (the count moves).
    void copy_from_elsewhere(std::vector<PasteboardItem> items);
    // Sets the contents without moving the count (the state a test starts from).
    void set_contents(std::vector<PasteboardItem> items);
    std::vector<PasteboardItem> items() const;
    std::int64_t count() const;
    // The operations done so far, in order: "snapshot", "write_text", "restore", "clear",
    // "change_count", "settle 150".
    std::vector<std::string> log() const;

    // Types a snapshot leaves out as if they were too large (listed by name; the snapshot is then
    // incomplete). They stay on the clipboard.
    std::vector<std::string> beyond_limits;

    // Failures to script; each stays until reset.
    std::optional<ClipboardError> fail_snapshot, fail_write, fail_restore, fail_count;
    // Called inside `settle`, instead of waiting (for example to copy something meanwhile).
    std::function<void()> on_settle;

    // Runs the tasks posted so far; waits up to `timeout` for at least one. The number run.
    std::size_t run_posted(std::chrono::milliseconds timeout);

private:
    void note(std::string what);

    mutable std::mutex mu_;
    std::condition_variable posted_cv_;
    std::vector<PasteboardItem> items_;
    std::int64_t count_ = 1;
    std::vector<std::string> log_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace platform
