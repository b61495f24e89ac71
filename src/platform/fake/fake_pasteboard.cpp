/*
 * Keeps clipboard contents, a change count and a manual clock in memory behind one mutex. Each
 * clipboard operation is logged before its scripted failure is checked, so failed attempts show in
 * the log too. Timers and fetch waits are stored with absolute due times; advance() moves the
 * clock through them, and request() marks waits as fetched. Callbacks run with the mutex released,
 * so they may call the pasteboard again.
 */
#include "platform/fake/fake_pasteboard.h"

#include <algorithm>

namespace platform {

void FakePasteboard::note(std::string what) { log_.push_back(std::move(what)); }

ClipboardResult<ClipboardSnapshot> FakePasteboard::snapshot() {
    std::lock_guard lock(mu_);
    note("snapshot");
    if (fail_snapshot) return quillet::Unexpected(*fail_snapshot);
    ClipboardSnapshot snapshot{{}, {}, count_};
    for (const auto& item : items_) {
        // Items whose type is listed are reported by type only, and one of them is enough to make
        // the snapshot incomplete.
        if (std::find(beyond_limits.begin(), beyond_limits.end(), item.type) == beyond_limits.end()) {
            snapshot.items.push_back(item);
        } else {
            snapshot.unavailable_types.push_back(item.type);
            snapshot.complete = false;
        }
    }
    return snapshot;
}

void FakePasteboard::snapshot_then(std::function<void(ClipboardResult<ClipboardSnapshot>)> done) {
    // Answered before the lock is taken, since snapshot() locks the same non-recursive mutex.
    if (!slow_owner) return done(snapshot());
    std::lock_guard lock(mu_);
    unanswered_.push_back(std::move(done));
}

void FakePasteboard::answer_snapshots() {
    std::vector<std::function<void(ClipboardResult<ClipboardSnapshot>)>> waiting;
    {
        std::lock_guard lock(mu_);
        // The queue is emptied before any callback runs, so a read requested from inside a
        // callback waits for the next answer_snapshots() call.
        waiting.swap(unanswered_);
    }
    // Each waiting read takes its own snapshot, so it sees changes made by the callbacks before
    // it.
    for (auto& done : waiting) done(snapshot());
}

ClipboardResult<std::int64_t> FakePasteboard::write_text(std::string_view text) {
    std::lock_guard lock(mu_);
    note("write_text");
    if (fail_write) return quillet::Unexpected(*fail_write);
    // Replaces everything with a single text item. The new count is returned so the caller can
    // tell its own write from a later change.
    items_ = {PasteboardItem{"UTF8_STRING", std::vector<std::uint8_t>(text.begin(), text.end())}};
    return ++count_;
}

ClipboardResult<void> FakePasteboard::restore(const ClipboardSnapshot& snapshot) {
    std::lock_guard lock(mu_);
    note("restore");
    if (fail_restore) return quillet::Unexpected(*fail_restore);
    // The count moves forward as for any other write; it does not go back to the one stored in the
    // snapshot.
    items_ = snapshot.items;
    ++count_;
    return {};
}

ClipboardResult<void> FakePasteboard::clear() {
    std::lock_guard lock(mu_);
    note("clear");
    items_.clear();
    ++count_;
    return {};
}

ClipboardResult<std::int64_t> FakePasteboard::change_count() {
    std::lock_guard lock(mu_);
    note("change_count");
    if (fail_count) return quillet::Unexpected(*fail_count);
    return count_;
}

void FakePasteboard::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mu_);
    note("schedule " + std::to_string(delay.count()));
    timers_.push_back({now_ + delay, next_order_++, std::move(task)});
}

void FakePasteboard::schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                                          std::function<void(FetchOutcome)> done) {
    std::lock_guard lock(mu_);
    note("schedule_after_fetch " + std::to_string(floor.count()) + " " + std::to_string(bound.count()));
    waits_.push_back({now_ + floor, now_ + bound, false, std::move(done)});
}

// The caller must hold the mutex, and must release it before running the returned callbacks. With
// a floor of 150 and a bound of 1000 set at time 0, a fetch at 40 ends the wait at 150 as Fetched,
// while no fetch ends it at 1000 as NotFetched.
std::vector<std::pair<std::function<void(FetchOutcome)>, FetchOutcome>> FakePasteboard::take_ended_waits() {
    std::vector<std::pair<std::function<void(FetchOutcome)>, FetchOutcome>> ended;
    for (auto it = waits_.begin(); it != waits_.end();) {
        if (it->fetched && now_ >= it->floor_due) {
            ended.emplace_back(std::move(it->done), FetchOutcome::Fetched);
        } else if (now_ >= it->bound_due) {
            ended.emplace_back(std::move(it->done), FetchOutcome::NotFetched);
        } else {
            ++it;
            continue;
        }
        // erase() gives the next element, so the iterator moves on only in the branch that keeps
        // the wait.
        it = waits_.erase(it);
    }
    return ended;
}

// Steps from one due time to the next rather than jumping to the end, running at most one timer
// per pass. With timers at 10 and 20, advance(30) runs the first at 10; if that task schedules
// another with a delay of 5, it runs at 15, before the one at 20.
void FakePasteboard::advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mu_);
    const auto until = now_ + by;
    for (;;) {
        // The next moment something falls due: a timer, a fetch wait's floor or its bound.
        auto next = until;
        for (const auto& t : timers_) next = std::min(next, t.due);
        // A floor matters only once the contents were fetched; until then the wait can end only at
        // its bound.
        for (const auto& w : waits_) next = std::min(next, w.fetched ? std::min(w.floor_due, w.bound_due) : w.bound_due);
        // The clock never goes back, even if a callback has itself called advance() past this
        // call's end.
        now_ = std::max(now_, next);
        auto ended = take_ended_waits();
        // The earliest timer that is due, the first scheduled among equals.
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->due > now_) continue;
            if (due == timers_.end() || std::pair(it->due, it->order) < std::pair(due->due, due->order)) due = it;
        }
        std::function<void()> task;
        if (due != timers_.end()) {
            task = std::move(due->run);
            timers_.erase(due);
        }
        if (ended.empty() && !task) {
            if (now_ >= until) return;
            continue;
        }
        lock.unlock();
        // Waits that end at this moment are told before the timer due at the same moment runs.
        for (auto& [done, outcome] : ended) done(outcome);
        if (task) task();
        lock.lock();
    }
}

void FakePasteboard::request(const ContentRequest& request) {
    std::vector<std::pair<std::function<void(FetchOutcome)>, FetchOutcome>> ended;
    {
        std::lock_guard lock(mu_);
        if (is_paste_fetch(request)) {
            // One paste fetch satisfies every pending wait. Those past their floor end in this
            // call, and the others stay queued for advance().
            for (auto& w : waits_) w.fetched = true;
        }
        ended = take_ended_waits();
    }
    for (auto& [done, outcome] : ended) done(outcome);
}

std::size_t FakePasteboard::waiting() const {
    std::lock_guard lock(mu_);
    return timers_.size() + waits_.size();
}

void FakePasteboard::copy_from_elsewhere(std::vector<PasteboardItem> items) {
    std::lock_guard lock(mu_);
    items_ = std::move(items);
    ++count_;
}

void FakePasteboard::set_contents(std::vector<PasteboardItem> items) {
    std::lock_guard lock(mu_);
    items_ = std::move(items);
}

std::vector<PasteboardItem> FakePasteboard::items() const {
    std::lock_guard lock(mu_);
    return items_;
}

std::int64_t FakePasteboard::count() const {
    std::lock_guard lock(mu_);
    return count_;
}

std::vector<std::string> FakePasteboard::log() const {
    std::lock_guard lock(mu_);
    return log_;
}

}  // namespace platform
