// Typing through XTEST, whatever the keyboard layout. A character is typed by pointing a key code
// that the keyboard map leaves empty at the character's keysym for a moment, then pressing and
// releasing that key; the empty key codes are put back to empty afterwards, on every path.
//
// The hard part is time: an application translates a key code into a character with the keyboard
// map it holds when it handles the key, and it refreshes that map only after it has read the
// server's notice of our change. Remapping a key code again before the application has handled
// the last press of it would turn that press into the new character (or, after we put the map
// back, into nothing). So:
// - every empty key code is used (up to a limit), each keeping its character for as long as
//   possible, so ordinary text needs one remap for its whole length;
// - the server may queue injected keys and deliver them after requests that came later (Xvfb
//   does), so after each run of keys we wait until the server shows them to us as raw key events:
//   by then the focused application has them too, ahead of anything we send next;
// - before a key code is remapped again, and before the map is put back, we wait until the
//   focused application has handled everything sent to it: it answers a _NET_WM_PING only once it
//   has read every event queued before it. An application that does not answer pings gets a
//   short fixed wait instead.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/injected_keys.h"
#include "platform/linux/unicode_keysym.h"
#include "platform/linux/x11_connection_loss.h"
#include "platform/linux/x11_held_modifiers.h"
#include "platform/text_typer.h"

namespace platform {

namespace {

// How long our own key source may take to read the typed keys back (see the paste keystroke).
constexpr std::chrono::seconds INJECTED_KEYS_EXPIRE{3};
// Enough for every distinct character of ordinary text, so it needs no second remap.
constexpr std::size_t MAX_SPARE_KEYS = 96;
// How long the focused application may take to answer a ping, and the wait for one that does not.
// An application that lists the ping among its protocols answers once it has caught up, which a
// busy one (still handling the notices of a keyboard map change, say) may take a while to do.
constexpr std::chrono::milliseconds PING_TIMEOUT{5000};
constexpr std::chrono::milliseconds SETTLE_WITHOUT_PING{50};
// How long the server may take to deliver the keys we injected.
constexpr std::chrono::milliseconds ECHO_TIMEOUT{5000};
// How far up from the focused window we look for the application's top-level window.
constexpr int MAX_WINDOW_DEPTH = 32;

constexpr const char* CONNECTION_LOST = "the connection to the X server was lost";

// Counts the protocol errors of one connection while it lives; other connections' errors go to
// the handler that was there before (GDK's, in the program).
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) {
        display_ = display;
        errors_ = 0;
        previous_ = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
        display_ = nullptr;
    }
    int errors() {
        XSync(display_, False);
        return errors_;
    }
    int last_code() const { return last_code_; }

private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display == display_) {
            ++errors_;
            last_code_ = event->error_code;
            return 0;
        }
        return previous_ ? previous_(display, event) : 0;
    }

    // Xlib's handler is process-wide and takes no user data; typing runs on one thread at a time.
    static inline Display* display_ = nullptr;
    static inline int errors_ = 0;
    static inline int last_code_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

// One key code we point at characters, with what it held before.
struct LeasedKey {
    KeyCode code = 0;
    std::vector<KeySym> original;  // the key's keysyms, NoSymbol for a spare key
    KeySym current = NoSymbol;     // what we pointed it at last; NoSymbol while untouched
    std::size_t last_used = 0;     // the position of the last character typed with it, plus one
};

// The key codes typing may use: every key code with no keysym at all (up to a limit), or, when the
// map has none, the highest one that is neither a modifier nor down, borrowed with a notice.
struct KeyPool {
    std::vector<LeasedKey> keys;
    std::string notice;
};

KeyPool find_key_pool(Display* display) {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int width = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &width);
    KeyPool pool;
    if (!map) return pool;
    auto syms_of = [&](int code) {
        const KeySym* first = map + static_cast<std::ptrdiff_t>(code - min_code) * width;
        return std::vector<KeySym>(first, first + width);
    };
    auto is_empty = [](const std::vector<KeySym>& syms) {
        return std::all_of(syms.begin(), syms.end(), [](KeySym s) { return s == NoSymbol; });
    };
    for (int code = max_code; code >= min_code && pool.keys.size() < MAX_SPARE_KEYS; --code) {
        auto syms = syms_of(code);
        if (is_empty(syms)) pool.keys.push_back({static_cast<KeyCode>(code), std::move(syms)});
    }
    if (pool.keys.empty()) {
        char down[32] = {};
        XQueryKeymap(display, down);
        XModifierKeymap* modifiers = XGetModifierMapping(display);
        auto is_modifier = [&](int code) {
            if (!modifiers) return true;
            for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
                if (modifiers->modifiermap[i] == code) return true;
            }
            return false;
        };
        for (int code = max_code; code >= min_code; --code) {
            if (is_modifier(code) || (down[code / 8] & (1 << (code % 8)))) continue;
            auto syms = syms_of(code);
            const char* name = XKeysymToString(syms.empty() ? NoSymbol : syms[0]);
            pool.notice = "the keyboard map has no free key code, so key code " + std::to_string(code) + " (" +
                          (name ? name : "no name") + ") was borrowed while typing and then put back";
            pool.keys.push_back({static_cast<KeyCode>(code), std::move(syms)});
            break;
        }
        if (modifiers) XFreeModifiermap(modifiers);
    }
    XFree(map);
    return pool;
}

// The server's raw key events, as it delivers keys (ours among them) to applications.
class RawKeyEcho {
public:
    explicit RawKeyEcho(Display* display) : display_(display) {
        int event = 0, error = 0, major = 2, minor = 0;
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success || major < 2) {
            opcode_ = -1;
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, False);
    }
    ~RawKeyEcho() {
        if (opcode_ < 0) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, True);
    }

    // Waits (bounded) until the server has delivered `count` more key events. Without XInput2
    // there is nothing to wait for, and the application's answer to the ping has to do.
    void wait(std::size_t count) {
        if (opcode_ < 0 || count == 0) return;
        auto deadline = std::chrono::steady_clock::now() + ECHO_TIMEOUT;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        std::size_t seen = 0;
        while (seen < count) {
            while (seen < count && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == GenericEvent && event.xcookie.extension == opcode_ &&
                    (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)) {
                    ++seen;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (seen >= count || left.count() <= 0) return;
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

private:
    Display* display_;
    int opcode_ = -1;
};

// Waits until the focused application has handled every event sent to it before the call.
class FocusedClientRoundTrip {
public:
    explicit FocusedClientRoundTrip(Display* display) : display_(display) {
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        root_ = DefaultRootWindow(display_);
        target_ = find_target();
        // The answer goes to the root window, to whoever listens for its children's changes.
        if (target_ != None) XSelectInput(display_, root_, SubstructureNotifyMask);
    }
    ~FocusedClientRoundTrip() {
        if (target_ == None) return;
        XSelectInput(display_, root_, NoEventMask);
        // Nothing else reads this connection's events: drop what arrived, so none pile up.
        XSync(display_, True);
    }

    void wait() {
        if (target_ == None || !answers_) {
            XSync(display_, False);
            std::this_thread::sleep_for(SETTLE_WITHOUT_PING);
            return;
        }
        static std::atomic<long> next_token{0x51756c};
        long token = next_token++;
        XEvent ping{};
        ping.xclient.type = ClientMessage;
        ping.xclient.window = target_;
        ping.xclient.message_type = protocols_;
        ping.xclient.format = 32;
        ping.xclient.data.l[0] = static_cast<long>(ping_);
        ping.xclient.data.l[1] = token;
        ping.xclient.data.l[2] = static_cast<long>(target_);
        XSendEvent(display_, target_, False, NoEventMask, &ping);
        XFlush(display_);
        auto deadline = std::chrono::steady_clock::now() + PING_TIMEOUT;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
                    static_cast<Atom>(event.xclient.data.l[0]) == ping_ && event.xclient.data.l[1] == token) {
                    return;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            poll(&fd, 1, static_cast<int>(left.count()));
        }
        // An application that does not answer now will not answer the next time either.
        answers_ = false;
    }

private:
    // The top-level window of the focused application, if it takes pings.
    Window find_target() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == None || focus == PointerRoot) return None;
        Window w = focus;
        for (int depth = 0; depth < MAX_WINDOW_DEPTH && w != None && w != root_; ++depth) {
            if (takes_pings(w)) return w;
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return None;
            if (children) XFree(children);
            w = parent;
        }
        return None;
    }

    bool takes_pings(Window w) {
        Atom* atoms = nullptr;
        int count = 0;
        if (!XGetWMProtocols(display_, w, &atoms, &count)) return false;
        bool found = std::find(atoms, atoms + count, ping_) != atoms + count;
        XFree(atoms);
        return found;
    }

    Display* display_;
    Atom protocols_ = None, ping_ = None;
    Window root_ = None, target_ = None;
    bool answers_ = true;
};

class XTestTextTyper : public TextTyper {
public:
    explicit XTestTextTyper(Display* display) : display_(display) {
        survive_connection_loss(
            display_, [](Display*, void* self) { static_cast<XTestTextTyper*>(self)->lost_ = true; }, this);
    }
    ~XTestTextTyper() override {
        XCloseDisplay(display_);
        forget_connection(display_);
    }

    quillet::Result<TypedText> type_text(std::string_view utf8) override {
        auto code_points = typable_code_points(utf8);
        if (!code_points) return quillet::fail(std::move(code_points).error());
        if (code_points->empty()) return TypedText{};
        std::vector<KeySym> syms;
        syms.reserve(code_points->size());
        for (char32_t cp : *code_points) syms.push_back(static_cast<KeySym>(keysym_for(cp)));

        install_io_error_handler();
        ErrorTrap trap(display_);
        KeyPool pool = find_key_pool(display_);
        if (lost_) return quillet::fail(CONNECTION_LOST);
        if (pool.keys.empty()) return quillet::fail("the keyboard map has no key code that typing could use");
        keys_ = std::move(pool.keys);
        auto held = held_modifier_keys(display_);
        FocusedClientRoundTrip settle(display_);
        RawKeyEcho echo(display_);
        echo_ = &echo;

        send({}, held, false);
        bool typed_since_settle = false;
        std::size_t at = 0;
        while (at < syms.size() && !lost_) {
            auto batch = plan_batch(syms, at);
            if (!batch.remap.empty()) {
                if (typed_since_settle) settle.wait();
                for (std::size_t k : batch.remap) remap(keys_[k], keys_[k].current);
                XSync(display_, False);
            }
            send(batch.keys, {}, true);
            typed_since_settle = true;
            at = batch.end;
        }
        // The map goes back only once the application has handled the last key.
        if (typed_since_settle && !lost_) settle.wait();
        put_keys_back();
        send({}, held, true);
        XSync(display_, False);
        keys_.clear();
        echo_ = nullptr;

        if (lost_) return quillet::fail(CONNECTION_LOST);
        if (int errors = trap.errors(); errors > 0) {
            return quillet::fail("the X server refused " + std::to_string(errors) +
                                 " request(s) while typing (last error code " + std::to_string(trap.last_code()) +
                                 ")");
        }
        return TypedText{syms.size(), pool.notice};
    }

private:
    struct Batch {
        std::vector<KeyCode> keys;       // one per character, in order
        std::vector<std::size_t> remap;  // the leased keys pointed at a new character
        std::size_t end = 0;             // the position after the batch's last character
    };

    // The longest run of characters from `at` that the leased keys can type without pointing a
    // key at a second character within the run. Keys holding a character already are reused; a
    // new character takes the key used longest ago.
    Batch plan_batch(const std::vector<KeySym>& syms, std::size_t at) {
        Batch batch;
        std::vector<bool> in_batch(keys_.size(), false);
        std::size_t i = at;
        for (; i < syms.size(); ++i) {
            std::optional<std::size_t> slot;
            for (std::size_t k = 0; k < keys_.size(); ++k) {
                if (keys_[k].current == syms[i]) slot = k;
            }
            if (!slot) {
                for (std::size_t k = 0; k < keys_.size(); ++k) {
                    if (in_batch[k]) continue;
                    if (!slot || keys_[k].last_used < keys_[*slot].last_used) slot = k;
                }
                if (!slot) break;
                keys_[*slot].current = syms[i];
                batch.remap.push_back(*slot);
            }
            in_batch[*slot] = true;
            keys_[*slot].last_used = i + 1;
            batch.keys.push_back(keys_[*slot].code);
        }
        batch.end = i;
        return batch;
    }

    void remap(LeasedKey& key, KeySym sym) {
        // The same keysym at both levels. A lone letter would be made into a lower- and
        // upper-case pair by the server, and an upper-case letter would then type in lower case.
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(display_, key.code, 2, both, 1);
    }

    void put_keys_back() {
        bool changed = false;
        for (auto& key : keys_) {
            if (key.current == NoSymbol) continue;
            XChangeKeyboardMapping(display_, key.code, static_cast<int>(key.original.size()), key.original.data(), 1);
            key.current = NoSymbol;
            changed = true;
        }
        if (changed) XSync(display_, False);
    }

    // Presses and releases each of `taps`, then presses (or releases) each of `modifiers`; written
    // down first so our own key source can tell them from the user's.
    void send(const std::vector<KeyCode>& taps, const std::vector<KeyCode>& modifiers, bool press_modifiers) {
        std::vector<InjectedKey> keys;
        keys.reserve(2 * taps.size() + modifiers.size());
        for (KeyCode key : taps) {
            keys.push_back({key, true});
            keys.push_back({key, false});
        }
        for (KeyCode key : modifiers) keys.push_back({key, press_modifiers});
        if (keys.empty()) return;
        injected_key_ledger().expect(keys, InjectedKeyLedger::Clock::now() + INJECTED_KEYS_EXPIRE);
        for (const auto& key : keys) {
            XTestFakeKeyEvent(display_, static_cast<unsigned>(key.keycode), key.press ? True : False, CurrentTime);
        }
        XSync(display_, False);
        if (echo_) echo_->wait(keys.size());
    }

    Display* display_;
    std::vector<LeasedKey> keys_;
    RawKeyEcho* echo_ = nullptr;  // while typing
    bool lost_ = false;  // set by Xlib, on this thread, when the server went away
};

}  // namespace

quillet::Result<std::shared_ptr<TextTyper>> open_system_text_typer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return quillet::fail("cannot open the X display for typing (is DISPLAY set?)");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return quillet::fail("the X server has no XTEST extension, so no text can be typed");
    }
    return std::shared_ptr<TextTyper>(std::make_shared<XTestTextTyper>(display));
}

}  // namespace platform
