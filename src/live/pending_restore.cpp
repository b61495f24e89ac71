/*
 * Keeps at most one restore in held_ and settles which contents the next insertion saves. Both
 * borrow forms try the held guard first and read the clipboard only when that yields nothing. A
 * borrower can hand the displaced restore to put_back, while hold issues the ticket that take must
 * match.
 */
#include "live/pending_restore.h"

namespace voice_live {

platform::ClipboardResult<PendingRestore::Borrowed> PendingRestore::borrow(platform::Pasteboard& pasteboard) {
    if (auto pending = borrow_pending(pasteboard)) return std::move(*pending);
    auto snapshot = pasteboard.snapshot();
    if (!snapshot) return quillet::Unexpected(std::move(snapshot).error());
    return Borrowed{std::move(*snapshot), std::nullopt};
}

void PendingRestore::borrow_then(platform::Pasteboard& pasteboard,
                                 std::function<void(platform::ClipboardResult<Borrowed>)> done) {
    if (auto pending = borrow_pending(pasteboard)) return done(std::move(*pending));
    pasteboard.snapshot_then([done = std::move(done)](platform::ClipboardResult<platform::ClipboardSnapshot> snapshot) {
        if (!snapshot) return done(quillet::Unexpected(std::move(snapshot).error()));
        done(Borrowed{std::move(*snapshot), std::nullopt});
    });
}

std::optional<PendingRestore::Borrowed> PendingRestore::borrow_pending(platform::Pasteboard& pasteboard) {
    if (!held_) return std::nullopt;
    // A failed count read is treated like a changed count: the held restore is dropped.
    auto now = pasteboard.change_count();
    if (now && *now == held_->guard.expected_change_count && held_->guard.armed) {
        // Braced initializers run left to right, so the snapshot is copied before held_ is moved
        // from.
        Borrowed borrowed{held_->guard.snapshot, std::move(held_)};
        held_.reset();
        return borrowed;
    }
    // The clipboard is no longer ours: the user's latest copy is what a new snapshot saves.
    held_.reset();
    return std::nullopt;
}

void PendingRestore::put_back(Held held) {
    // A restore held in the meantime wins over the displaced one.
    if (!held_) held_ = std::move(held);
}

std::uint64_t PendingRestore::hold(ClipboardGuard guard, bool quiet) {
    // After holds with tickets 1 and 2, take(1) returns nothing and leaves 2 pending.
    held_ = Held{std::move(guard), next_ticket_++, quiet};
    return held_->ticket;
}

std::optional<PendingRestore::Held> PendingRestore::take(std::uint64_t ticket) {
    if (!held_ || held_->ticket != ticket) return std::nullopt;
    return take_any();
}

std::optional<PendingRestore::Held> PendingRestore::take_any() {
    std::optional<Held> taken = std::move(held_);
    // A moved-from optional still counts as engaged, so pending() would stay true without this
    // reset.
    held_.reset();
    return taken;
}

}  // namespace voice_live
