// The one restore of the user's clipboard that is still to come, kept on the clipboard's owner
// thread. A transcript borrows the clipboard from the user, never from an earlier transcript:
// while a restore is pending and the clipboard still holds what we wrote, that restore's snapshot
// is what the user had, and the next insertion takes it over instead of saving our own text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "live/clipboard_guard.h"
#include "platform/pasteboard.h"

namespace voice_live {

class PendingRestore {
public:
    // A guard waiting for its moment; the ticket tells the scheduled restore whether it is still
    // the one pending. `quiet` restores report nothing (the staging of a transcript).
    struct Held {
        ClipboardGuard guard;
        std::uint64_t ticket = 0;
        bool quiet = false;
    };
    struct Borrowed {
        platform::ClipboardSnapshot snapshot;
        // The pending restore whose snapshot this is, taken out; see put_back.
        std::optional<Held> displaced;
    };

    // What the clipboard held for the user. A pending restore whose count the clipboard still
    // shows is taken out and its snapshot given; one that no longer matches (the user copied
    // something since) is dropped, and a fresh snapshot is taken as when nothing was pending.
    platform::ClipboardResult<Borrowed> borrow(platform::Pasteboard& pasteboard);
    // The same without waiting for the snapshot: `done` gets the answer from the clipboard's main
    // loop (or at once when a pending restore's snapshot serves, or reading never waits).
    void borrow_then(platform::Pasteboard& pasteboard,
                     std::function<void(platform::ClipboardResult<Borrowed>)> done);
    // Gives a displaced restore back when the insertion that borrowed its snapshot wrote nothing.
    void put_back(Held held);

    // Makes `guard` the pending restore, replacing any; the ticket that takes it back.
    std::uint64_t hold(ClipboardGuard guard, bool quiet);
    // The pending restore if `ticket` still names it; it is no longer pending.
    std::optional<Held> take(std::uint64_t ticket);
    // The pending restore, whatever its ticket.
    std::optional<Held> take_any();
    // Whether a restore is still to come.
    bool pending() const { return held_.has_value(); }

private:
    // The pending restore's snapshot while the clipboard still holds what we wrote; nothing is
    // pending afterwards either way.
    std::optional<Borrowed> borrow_pending(platform::Pasteboard& pasteboard);

    std::optional<Held> held_;
    std::uint64_t next_ticket_ = 1;
};

}  // namespace voice_live
