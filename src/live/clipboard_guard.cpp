#include "live/clipboard_guard.h"

namespace voice_live {

platform::ClipboardResult<RestoreOutcome> ClipboardGuard::restore_now(ClipboardGuard guard,
                                                                      platform::Pasteboard& pasteboard) {
    if (!guard.armed) return RestoreOutcome{RestoreOutcome::Kind::Disarmed};
    auto found = pasteboard.change_count();
    if (!found) return quillet::Unexpected(std::move(found).error());
    if (*found != guard.expected_change_count) {
        return RestoreOutcome{RestoreOutcome::Kind::ChangedSince, guard.expected_change_count, *found};
    }
    if (!guard.snapshot.items.empty()) {
        if (auto restored = pasteboard.restore(guard.snapshot); !restored) {
            return quillet::Unexpected(std::move(restored).error());
        }
        return RestoreOutcome{RestoreOutcome::Kind::Restored};
    }
    if (auto cleared = pasteboard.clear(); !cleared) return quillet::Unexpected(std::move(cleared).error());
    return RestoreOutcome{RestoreOutcome::Kind::Cleared};
}

}  // namespace voice_live
