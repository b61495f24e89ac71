/*
 * Keeps executed actions as a stack behind one mutex, which each method holds for its whole body;
 * entries() returns a copy, so callers can iterate without the lock.
 */
#include "act/undo_journal.h"

namespace voice_act {

void UndoJournal::record(UndoEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::optional<UndoEntry> UndoJournal::pop_last() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return std::nullopt;
    // Moved out first, because pop_back destroys the element.
    UndoEntry last = std::move(entries_.back());
    entries_.pop_back();
    return last;
}

std::vector<UndoEntry> UndoJournal::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t UndoJournal::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace voice_act
