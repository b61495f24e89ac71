/*
 * Answers what the desktop currently allows and lets the user be asked again. state only looks: it
 * prefers what is known in this process or kept on disk and probes the bus last, while ask_again
 * opens a keyboard and a shortcut source, which can bring up dialogs. Both go through
 * keyboard_in_use, so a keyboard opened by ask_again is the one state reports from then on.
 */
#include "platform/portal_access.h"

#include <filesystem>

#include "platform/portal/global_shortcuts_key_source.h"
#include "platform/portal/portal_memory.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/portal/restore_token_store.h"
#include "platform/portal_offer.h"

namespace platform {

namespace {

using Keys = PortalState::Keys;

Keys keys_of(portal::RemoteDesktopKeyboard::Consent consent) {
    switch (consent) {
        case portal::RemoteDesktopKeyboard::Consent::Asking: return Keys::Asking;
        case portal::RemoteDesktopKeyboard::Consent::Given: return Keys::Given;
        case portal::RemoteDesktopKeyboard::Consent::Refused: return Keys::Refused;
    }
    return Keys::Unavailable;
}

bool token_kept() {
    auto path = portal::restore_token_path();
    return path && !portal::load_restore_token(*path).empty();
}

class SessionPortals final : public PortalAccess {
public:
    PortalState state() override {
        PortalState s;
        // A kept trigger settles the question without touching the bus; only without one is the
        // portal probed, which makes blocking calls.
        s.trigger = portal::remembered_shortcut_trigger();
        if (!s.trigger.empty()) {
            s.shortcut = PortalState::Shortcut::Bound;
        } else if (probe_portal_shortcuts().trusted) {
            s.shortcut = PortalState::Shortcut::NotBound;
        }
        // The order decides the answer: a live keyboard outranks the files, and the refusal marker
        // outranks a kept token.
        if (auto keyboard = keyboard_in_use()) {
            s.keys = keys_of(keyboard->consent());
            s.keys_remembered = s.keys == Keys::Given && keyboard->remembered();
        } else if (portal::keys_refused_remembered()) {
            s.keys = Keys::Refused;
        } else if (token_kept()) {
            s.keys = Keys::Given;
            s.keys_remembered = true;
        } else if (probe_portal_keys().trusted) {
            s.keys = Keys::NotAsked;
        }
        return s;
    }

    void ask_again() override {
        if (auto keyboard = keyboard_in_use()) {
            keyboard->ask_again();
        } else {
            // Nothing of this process sends keys yet: a keyboard of its own asks, and what the
            // user answers is kept for the process that dictates.
            if (portal::keys_refused_remembered()) {
                // Token and marker are both dropped, or state could go on reporting the old answer
                // if the keyboard fails to open. A token file that is already gone is no error.
                if (auto path = portal::restore_token_path()) {
                    std::error_code ec;
                    std::filesystem::remove(*path, ec);
                }
                portal::remember_keys_refused(false);
            }
            if (auto opened = portal::open_remote_desktop_keyboard()) own_keyboard_ = *opened;
        }
        if (portal::remembered_shortcut_trigger().empty() && !shortcuts_) {
            // The zeros have no effect, as the sink ignores its events. A started source is kept
            // because its destructor would close the session while the user is still deciding.
            auto source = portal::make_global_shortcuts_key_source(0, 0);
            // Only the binding is wanted here; presses go to the program that dictates.
            if (source->start([](const RawKeyEvent&) {})) shortcuts_ = std::move(source);
        }
    }

private:
    std::shared_ptr<portal::RemoteDesktopKeyboard> keyboard_in_use() {
        if (own_keyboard_) return own_keyboard_;
        return portal::live_keyboard();
    }

    std::shared_ptr<portal::RemoteDesktopKeyboard> own_keyboard_;
    std::unique_ptr<RawKeySource> shortcuts_;
};

}  // namespace

std::shared_ptr<PortalAccess> open_portal_access() { return std::make_shared<SessionPortals>(); }

}  // namespace platform
