// A promise to put the user's clipboard back after we borrowed it for a transcript, kept only if
// nobody else wrote to the clipboard meanwhile. Dropping a guard never restores anything; when it
// is restored is decided by whoever holds it (see PendingRestore).
#pragma once

#include <cstdint>
#include <string>

#include "platform/pasteboard.h"

namespace voice_live {

struct RestoreOutcome {
    enum class Kind {
        Restored,      // the saved items were written back
        Cleared,       // the clipboard was empty before, so it was emptied again
        Disarmed,      // no restore was wanted; nothing touched
        ChangedSince,  // someone else wrote meanwhile; nothing touched
    };
    Kind kind = Kind::Restored;
    std::int64_t expected = 0;  // ChangedSince only
    std::int64_t found = 0;     // ChangedSince only

    bool operator==(const RestoreOutcome&) const = default;
};

struct ClipboardGuard {
    platform::ClipboardSnapshot snapshot;
    // The count the clipboard reported right after our write.
    std::int64_t expected_change_count = 0;
    bool armed = true;

    void disarm() { armed = false; }

    // The restore itself: nothing when disarmed or when the count moved, else the saved items
    // (or an empty clipboard when there were none).
    static platform::ClipboardResult<RestoreOutcome> restore_now(ClipboardGuard guard,
                                                                 platform::Pasteboard& pasteboard);
};

}  // namespace voice_live
