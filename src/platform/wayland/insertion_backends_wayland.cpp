// The choice of insertion backends per facility (see insertion_backends.h).
#include <cstdlib>
#include <string>

#include "platform/insertion_backends.h"
#include "platform/linux/main_context_timers.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/portal_offer.h"
#include "platform/wayland/wayland_client.h"

namespace platform {

namespace {

constexpr const char* CLIPBOARD = "Clipboard";
constexpr const char* PASTE_KEYSTROKE = "Paste keystroke";
constexpr const char* TYPING = "Typing";
constexpr const char* DATA_CONTROL = "Wayland wlr-data-control";
constexpr const char* VIRTUAL_KEYBOARD = "Wayland virtual keyboard";
constexpr const char* XWAYLAND = "Xwayland";
constexpr const char* REMOTE_DESKTOP = "the desktop's remote-desktop portal";
constexpr const char* NO_DATA_CONTROL = "the compositor offers no wlr-data-control (clipboard without focus)";
constexpr const char* TYPED_THROUGH_PORTAL =
    "transcripts are typed through the remote-desktop portal; where the desktop refuses that, each transcript is "
    "shown for you to copy";

bool has_x_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A paste chord or typing that cannot happen: every call says why, so the transcript stays on the
// clipboard for the user to paste.
class UnavailableKeys : public PasteKeystroke, public TextTyper {
public:
    explicit UnavailableKeys(quillet::Error why) : why_(std::move(why)) {}
    quillet::Result<void> paste(PasteChord) override { return quillet::fail(why_); }
    quillet::Result<TypedText> type_text(std::string_view) override { return quillet::fail(why_); }

private:
    quillet::Error why_;
};

// Keys for a facility: the compositor's virtual keyboard, else the desktop's remote-desktop portal
// (GNOME, KDE Plasma 5.27), else Xwayland (which reaches only X11 windows), else a backend that
// says why.
template <class Backend>
std::shared_ptr<Backend> or_unavailable(quillet::Result<std::shared_ptr<Backend>> wayland, const char* facility,
                                        const std::shared_ptr<portal::RemoteDesktopKeyboard>& remote,
                                        quillet::Result<std::shared_ptr<Backend>> (*x11)(),
                                        std::vector<FacilityStatus>& facilities) {
    if (wayland) {
        facilities.push_back({facility, true, VIRTUAL_KEYBOARD});
        return *wayland;
    }
    if (remote) {
        facilities.push_back({facility, true, REMOTE_DESKTOP + std::string(" (") + wayland.error().chain() + ")"});
        return remote;
    }
    if (has_x_display()) {
        if (auto fallback = x11()) {
            facilities.push_back({facility, true, XWAYLAND + std::string(" (") + wayland.error().chain() + ")"});
            return *fallback;
        }
    }
    facilities.push_back({facility, false, wayland.error().chain()});
    return std::make_shared<UnavailableKeys>(wayland.error());
}

// The clipboard of a session that keeps it from programs without focus (GNOME without Xwayland):
// every use says why; only its timers work, on the default main context.
class UnreachableClipboard : public Pasteboard {
public:
    explicit UnreachableClipboard(std::string why) : why_(std::move(why)) {}
    ClipboardResult<ClipboardSnapshot> snapshot() override { return quillet::Unexpected(unsupported(why_)); }
    ClipboardResult<std::int64_t> write_text(std::string_view) override {
        return quillet::Unexpected(unsupported(why_));
    }
    ClipboardResult<void> restore(const ClipboardSnapshot&) override { return quillet::Unexpected(unsupported(why_)); }
    ClipboardResult<void> clear() override { return quillet::Unexpected(unsupported(why_)); }
    ClipboardResult<std::int64_t> change_count() override { return quillet::Unexpected(unsupported(why_)); }
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers_.after(delay, std::move(task));
    }
    void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds,
                              std::function<void(FetchOutcome)> done) override {
        timers_.after(floor, [done = std::move(done)] { done(FetchOutcome::NotFetched); });
    }

private:
    std::string why_;
    MainContextTimers timers_;
};

}  // namespace

quillet::Result<InsertionBackends> open_insertion_backends(SessionKind session) {
    InsertionBackends backends;
    if (session == SessionKind::X11) {
        auto pasteboard = open_system_pasteboard();
        if (!pasteboard) return quillet::fail(quillet::Error("opening the clipboard").caused_by(pasteboard.error().display()));
        auto keystroke = open_system_paste_keystroke();
        if (!keystroke) return quillet::fail(quillet::Error("preparing the paste keystroke").caused_by(keystroke.error()));
        auto typer = open_system_text_typer();
        if (!typer) return quillet::fail(quillet::Error("preparing typing").caused_by(typer.error()));
        backends = {*pasteboard, *keystroke, *typer, {}};
        return backends;
    }
    auto keystroke = open_wayland_paste_keystroke();
    auto typer = open_wayland_text_typer();
    // Without a virtual keyboard the desktop's portal is asked, once, for keys; it asks the user.
    std::shared_ptr<portal::RemoteDesktopKeyboard> remote;
    if (!keystroke || !typer) {
        if (auto opened = portal::open_remote_desktop_keyboard()) remote = *opened;
    }
    auto pasteboard = open_wayland_pasteboard();
    if (pasteboard) {
        backends.pasteboard = *pasteboard;
        backends.facilities.push_back({CLIPBOARD, true, DATA_CONTROL});
    } else if (auto x11 = has_x_display() ? open_system_pasteboard() : quillet::Unexpected(pasteboard.error())) {
        // Xwayland's clipboard follows the Wayland one only while an X11 window has focus.
        backends.pasteboard = *x11;
        backends.facilities.push_back({CLIPBOARD, true, XWAYLAND + std::string(" (") + pasteboard.error().message + ")"});
    } else if (remote) {
        // GNOME without Xwayland: no clipboard of its windows is within reach, but the text can be
        // typed into them.
        backends.pasteboard = std::make_shared<UnreachableClipboard>(pasteboard.error().message);
        backends.facilities.push_back({CLIPBOARD, false, pasteboard.error().message, false, TYPED_THROUGH_PORTAL});
    } else {
        return quillet::fail(quillet::Error("opening the clipboard").caused_by(pasteboard.error().display()));
    }
    backends.keystroke = or_unavailable<PasteKeystroke>(std::move(keystroke), PASTE_KEYSTROKE, remote,
                                                        &open_system_paste_keystroke, backends.facilities);
    backends.typer = or_unavailable<TextTyper>(std::move(typer), TYPING, remote, &open_system_text_typer,
                                               backends.facilities);
    // Xwayland's clipboard reaches a native window's paste only while an X11 window has focus, so
    // where the keys come from the portal the text is typed and the clipboard left alone.
    backends.type_instead = remote && !pasteboard;
    return backends;
}

std::vector<FacilityStatus> probe_wayland_facilities() {
    auto client = wayland::WaylandClient::connect();
    const std::string unreachable = client ? std::string() : client.error().chain();
    const bool data_control = client && (*client)->data_control() != nullptr;
    const bool keyboards = client && (*client)->virtual_keyboards() != nullptr;
    // Asked only where the compositor has no keyboard of its own, as open_insertion_backends does.
    const bool portal_keys = !keyboards && probe_portal_keys().trusted;
    // What open_insertion_backends would take: the compositor's protocol, else the portal (keys),
    // else Xwayland.
    auto status = [&](const char* facility, bool offered, const char* backend, const char* lacking, bool required) {
        const std::string why = client ? std::string(lacking) : unreachable;
        if (offered) return FacilityStatus{facility, true, backend, required};
        if (!required && portal_keys)
            return FacilityStatus{facility, true, REMOTE_DESKTOP + std::string(" (") + why + ")", required};
        if (has_x_display()) return FacilityStatus{facility, true, XWAYLAND + std::string(" (") + why + ")", required};
        if (required && portal_keys) return FacilityStatus{facility, false, why, false, TYPED_THROUGH_PORTAL};
        return FacilityStatus{facility, false, why, required};
    };
    const char* no_keyboard = "the compositor offers no virtual keyboard";
    return {
        status(CLIPBOARD, data_control, DATA_CONTROL, NO_DATA_CONTROL, true),
        status(PASTE_KEYSTROKE, keyboards, VIRTUAL_KEYBOARD, no_keyboard, false),
        status(TYPING, keyboards, VIRTUAL_KEYBOARD, no_keyboard, false),
    };
}

}  // namespace platform
