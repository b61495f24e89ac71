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
        if (std::find(beyond_limits.begin(), beyond_limits.end(), item.type) == beyond_limits.end()) {
            snapshot.items.push_back(item);
        } else {
            snapshot.unavailable_types.push_back(item.type);
            snapshot.complete = false;
        }
    }
    return snapshot;
}

ClipboardResult<std::int64_t> FakePasteboard::write_text(std::string_view text) {
    std::lock_guard lock(mu_);
    note("write_text");
    if (fail_write) return quillet::Unexpected(*fail_write);
    items_ = {PasteboardItem{"UTF8_STRING", std::vector<std::uint8_t>(text.begin(), text.end())}};
    return ++count_;
}

ClipboardResult<void> FakePasteboard::restore(const ClipboardSnapshot& snapshot) {
    std::lock_guard lock(mu_);
    note("restore");
    if (fail_restore) return quillet::Unexpected(*fail_restore);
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

void FakePasteboard::settle(std::chrono::milliseconds delay) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mu_);
        note("settle " + std::to_string(delay.count()));
        hook = on_settle;
    }
    if (hook) hook();
}

void FakePasteboard::post_to_owner(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        posted_.push_back(std::move(task));
    }
    posted_cv_.notify_all();
}

std::size_t FakePasteboard::run_posted(std::chrono::milliseconds timeout) {
    std::deque<std::function<void()>> tasks;
    {
        std::unique_lock lock(mu_);
        posted_cv_.wait_for(lock, timeout, [&] { return !posted_.empty(); });
        tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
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
