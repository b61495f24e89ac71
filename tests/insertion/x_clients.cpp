/*
 * Plays the other X clients around the code under test: a clipboard owner, a clipboard manager, a
 * key recorder, and one-shot probes of the clipboard, keyboard map and key state. Whatever talks
 * to the server here opens its own connection, so changes are synced before returning for the next
 * connection to see them. The two selection clients claim their selection in the constructor, then
 * hand their connection to a thread running serve() until the destructor joins it. The recorder
 * has no thread: events queue on its connection until wait_for() reads them.
 */
#include "insertion/x_clients.h"

#include <X11/Xlib.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <stdexcept>

namespace insertion_test {

// Has to run before any other Xlib call in the process, since connections are used from several
// threads.
void init_x_threads() { XInitThreads(); }

// Ownership is confirmed by asking the server before the thread starts, so once the constructor
// returns, other clients already find this window as the owner.
XSelectionOwner::XSelectionOwner(std::vector<std::pair<std::string, std::string>> targets, bool answer)
    : targets_(std::move(targets)), answer_(answer) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the X display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard, window_, CurrentTime);
    XSync(display_, False);
    if (XGetSelectionOwner(display_, clipboard) != window_) throw std::runtime_error("could not own CLIPBOARD");
    thread_ = std::thread([this] { serve(); });
}

// The join comes before the display is closed because serve() uses that connection; the wait is
// short, as its poll lasts at most 20 ms.
XSelectionOwner::~XSelectionOwner() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

// Requests are counted even when answer_ is false. The requestor then gets no reply at all, not a
// refusal, and is left to its own timeout.
void XSelectionOwner::serve() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
        // Drain before polling: events Xlib has already read into its queue no longer make the
        // socket readable, so poll() would sleep past them.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != SelectionRequest) continue;
            ++requests_;
            if (answer_) answer(&event.xselectionrequest);
        }
        poll(&fd, 1, 20);
    }
}

// Stores the data on the requestor's window first and sends the notification last, because the
// notification tells the requestor to read. A target that is not offered leaves the reply's
// property at None, which means refusal.
void XSelectionOwner::answer(const void* raw) {
    const auto& request = *static_cast<const XSelectionRequestEvent*>(raw);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // A requestor that names no property gets the data under the target's own name, as the ICCCM
    // asks for old clients.
    Atom property = request.property != None ? request.property : request.target;
    Atom targets_atom = XInternAtom(display_, "TARGETS", False);
    if (request.target == targets_atom) {
        std::vector<Atom> atoms{targets_atom};
        for (const auto& [name, bytes] : targets_) atoms.push_back(XInternAtom(display_, name.c_str(), False));
        // Format 32 data is passed to Xlib as an array of long, which is the size of Atom,
        // whatever the width on the wire.
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.property = property;
    } else {
        for (const auto& [name, bytes] : targets_) {
            if (XInternAtom(display_, name.c_str(), False) != request.target) continue;
            XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
            reply.property = property;
        }
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

XClipboardManager::XClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the X display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(display_, manager, window_, CurrentTime);
    XSync(display_, False);
    if (XGetSelectionOwner(display_, manager) != window_) throw std::runtime_error("could not own CLIPBOARD_MANAGER");
    thread_ = std::thread([this] { serve(); });
}

// The thread looks at stop_ only between requests, so a conversion under way is first answered or
// runs to its deadline.
XClipboardManager::~XClipboardManager() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

// answered_ guards saved_: the thread fills the list before setting the flag and never touches it
// afterwards, so reading it without a lock is sound once the flag is seen.
std::vector<std::pair<std::string, std::string>> XClipboardManager::saved() const {
    if (!answered_.load()) return {};
    return saved_;
}

// Asks the clipboard owner for one target and waits (bounded) for the answer.
bool XClipboardManager::convert(unsigned long target, std::string& bytes) {
    Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    Atom property = XInternAtom(display_, "QUILLET_TEST_MANAGER", False);
    XConvertSelection(display_, clipboard, target, property, window_, CurrentTime);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        // Takes only SelectionNotify from the queue; a SelectionRequest arriving meanwhile stays
        // there for serve() to pick up.
        if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
            if (event.xselection.property == None) return false;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB is read. True deletes the property
            // once it is read to the end, leaving the name free for the next conversion.
            XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data);
            // Xlib returns format 32 items as longs: with 8-byte longs, three atoms make 24 bytes,
            // and serve() divides by sizeof(long) to get three again.
            std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            bytes.assign(reinterpret_cast<char*>(data), count * unit);
            if (data) XFree(data);
            return true;
        }
        poll(&fd, 1, 20);
    }
    return false;
}

// On SAVE_TARGETS, asks the clipboard owner for its list of targets, then fetches them one by one
// on this same thread before replying.
void XClipboardManager::serve() {
    Atom save_targets = XInternAtom(display_, "SAVE_TARGETS", False);
    Atom targets_atom = XInternAtom(display_, "TARGETS", False);
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
        XEvent event;
        if (!XCheckTypedEvent(display_, SelectionRequest, &event)) {
            poll(&fd, 1, 20);
            continue;
        }
        const auto& request = event.xselectionrequest;
        // Only the first save is carried out, which keeps saved_ unchanged once answered_ is set.
        if (request.target != save_targets || answered_) continue;
        std::string list;
        if (convert(targets_atom, list)) {
            const auto* atoms = reinterpret_cast<const long*>(list.data());
            for (std::size_t i = 0; i < list.size() / sizeof(long); ++i) {
                char* name = XGetAtomName(display_, static_cast<Atom>(atoms[i]));
                std::string target = name ? name : "";
                if (name) XFree(name);
                // These belong to the selection protocol and carry no clipboard content.
                if (target == "TARGETS" || target == "TIMESTAMP" || target == "MULTIPLE" || target == "SAVE_TARGETS") {
                    continue;
                }
                std::string bytes;
                if (convert(static_cast<Atom>(atoms[i]), bytes)) saved_.emplace_back(target, bytes);
            }
        }
        // Marked before the reply goes out: the owner returns from its store as soon as the
        // reply arrives, and the test checks right after that.
        answered_ = true;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display_;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }
}

// Returns 0 both when nobody owns the clipboard and when the display cannot be opened.
XWindow clipboard_owner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return None;
    Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

// An empty keysyms list means the map could not be read, so callers should check that before
// comparing two maps.
KeyboardMap keyboard_map() {
    KeyboardMap map;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return map;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1,
                                       &map.keysyms_per_keycode);
    if (syms) {
        // One flat table, a row per key code: with a lowest code of 8 and 7 keysyms per code, code
        // 10 starts at index 14.
        map.keysyms.assign(syms, syms + static_cast<std::size_t>(max_code - min_code + 1) * map.keysyms_per_keycode);
        XFree(syms);
    }
    XCloseDisplay(display);
    return map;
}

// Gives every key code without a keysym the named one and returns how many changed, 0 also when
// there is no display. Nothing here undoes it. Emptiness is judged on a map read before the first
// change.
int fill_empty_key_codes(const char* name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    KeySym sym = XStringToKeysym(name);
    auto map = keyboard_map();
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int changed = 0;
    for (int code = min_code; code <= max_code; ++code) {
        bool empty = true;
        for (int i = 0; i < map.keysyms_per_keycode; ++i) {
            if (map.keysyms[static_cast<std::size_t>(code - min_code) * map.keysyms_per_keycode + i] != NoSymbol) {
                empty = false;
            }
        }
        if (!empty) continue;
        XChangeKeyboardMapping(display, code, 1, &sym, 1);
        ++changed;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return changed;
}

bool key_is_down(const char* name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    char down[32] = {};
    XQueryKeymap(display, down);
    XCloseDisplay(display);
    // The state is one bit per key code: code 64 is bit 0 of byte 8. Code 0 means no key carries
    // that keysym, and counts as up.
    return code != 0 && (down[code / 8] & (1 << (code % 8))) != 0;
}

// Raw events are selected on the root window, so keys are recorded whichever window has the focus.
// The final sync puts the selection in force before the constructor returns, so no later key is
// missed.
KeyRecorder::KeyRecorder() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open the X display");
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) {
        throw std::runtime_error("no XInput extension");
    }
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
}

KeyRecorder::~KeyRecorder() { XCloseDisplay(display_); }

// The sync makes the server handle the event before returning, so key_is_down() can be asked
// straight afterwards.
void KeyRecorder::fake_key(const char* keysym_name, bool press) {
    KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
}

// count is the total since construction, not the number of new events: after wait_for(1),
// wait_for(7) waits for six more and returns all seven. On timeout the result is shorter, so check
// its size before indexing.
std::vector<std::string> KeyRecorder::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (seen_.size() < count && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display_) && seen_.size() < count) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_) continue;
            if (!XGetEventData(display_, &event.xcookie)) continue;
            auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
            // Looks up the unshifted keysym of the first group, so a shifted letter is recorded as
            // "+a", with Shift as its own entry.
            KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(raw->detail), 0, 0);
            const char* name = XKeysymToString(sym);
            seen_.push_back(std::string(event.xcookie.evtype == XI_RawKeyPress ? "+" : "-") + (name ? name : "?"));
            XFreeEventData(display_, &event.xcookie);
        }
        poll(&fd, 1, 20);
    }
    return seen_;
}

}  // namespace insertion_test
