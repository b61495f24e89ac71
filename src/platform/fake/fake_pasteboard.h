// An in-memory clipboard for tests of the insertion policy: a list of items and a change count
// that moves on every write, with scriptable failures and a record of what was done. Time stands
// still until the test moves it: scheduled work runs from `advance`, and other applications'
// requests for the contents are made with `request`.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

class FakePasteboard : public Pasteboard {
public:
    ClipboardResult<ClipboardSnapshot> snapshot() override;
    // At once, unless `slow_owner` is set: then the read waits for answer_snapshots().
    void snapshot_then(std::function<void(ClipboardResult<ClipboardSnapshot>)> done) override;
    ClipboardResult<std::int64_t> write_text(std::string_view text) override;
    ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) override;
    ClipboardResult<void> clear() override;
    ClipboardResult<std::int64_t> change_count() override;
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                              std::function<void(FetchOutcome)> done) override;

    // What another application does: replace the contents (the count moves).
    void copy_from_elsewhere(std::vector<PasteboardItem> items);
    // Sets the contents without moving the count (the state a test starts from).
    void set_contents(std::vector<PasteboardItem> items);
    std::vector<PasteboardItem> items() const;
    std::int64_t count() const;
    // The operations done so far, in order: "snapshot", "write_text", "restore", "clear",
    // "change_count", "schedule 45000", "schedule_after_fetch 150 1000".
    std::vector<std::string> log() const;

    // Types a snapshot leaves out as if they were too large (listed by name; the snapshot is then
    // incomplete). They stay on the clipboard.
    std::vector<std::string> beyond_limits;

    // The clipboard's owner is slow: snapshot_then answers only when answer_snapshots() is called,
    // with the contents of that moment.
    bool slow_owner = false;
    void answer_snapshots();

    // Failures to script; each stays until reset.
    std::optional<ClipboardError> fail_snapshot, fail_write, fail_restore, fail_count;

    // Lets `by` pass, running what falls due on the way, in order of time.
    void advance(std::chrono::milliseconds by);
    // Another application asks for the contents; a fetch wait it satisfies ends now (or when its
    // floor passes).
    void request(const ContentRequest& request);
    // Scheduled tasks and fetch waits not run yet.
    std::size_t waiting() const;

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> run;
    };
    struct FetchWait {
        std::chrono::milliseconds floor_due, bound_due;
        bool fetched = false;
        std::function<void(FetchOutcome)> done;
    };

    void note(std::string what);
    // Fetch waits that can end now, taken out, with their outcome.
    std::vector<std::pair<std::function<void(FetchOutcome)>, FetchOutcome>> take_ended_waits();

    mutable std::mutex mu_;
    std::vector<PasteboardItem> items_;
    std::int64_t count_ = 1;
    std::vector<std::string> log_;
    std::chrono::milliseconds now_{0};
    std::uint64_t next_order_ = 0;
    std::vector<Timer> timers_;
    std::vector<FetchWait> waits_;
    std::vector<std::function<void(ClipboardResult<ClipboardSnapshot>)>> unanswered_;
};

}  // namespace platform
