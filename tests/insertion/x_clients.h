// Small X clients for the clipboard tests: another application owning the clipboard (offering
// several targets, or never answering at all), and a recorder of the key presses the server sees.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib's own names (None, Bool ...) clash with GoogleTest's, so this header keeps them out.
struct _XDisplay;

namespace insertion_test {

using XWindow = unsigned long;

// Must come before any other X call of the process (the clients below run on threads).
void init_x_threads();

class XSelectionOwner {
public:
    // Takes CLIPBOARD offering `targets` (name, bytes). With `answer` false every request is read
    // and ignored, as a hung application would.
    XSelectionOwner(std::vector<std::pair<std::string, std::string>> targets, bool answer);
    ~XSelectionOwner();
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

    XWindow window() const { return window_; }
    int requests_seen() const { return requests_.load(); }

private:
    void serve();
    void answer(const void* request);

    _XDisplay* display_ = nullptr;
    XWindow window_ = 0;
    std::vector<std::pair<std::string, std::string>> targets_;
    bool answer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A clipboard manager: owns CLIPBOARD_MANAGER and, when an application asks it to save the
// clipboard (SAVE_TARGETS), reads every target from the clipboard owner and keeps the bytes.
class XClipboardManager {
public:
    XClipboardManager();
    ~XClipboardManager();
    XClipboardManager(const XClipboardManager&) = delete;
    XClipboardManager& operator=(const XClipboardManager&) = delete;

    // The saved targets once a save request was answered; empty before.
    std::vector<std::pair<std::string, std::string>> saved() const;
    bool answered() const { return answered_.load(); }

private:
    void serve();
    bool convert(unsigned long target, std::string& bytes);

    _XDisplay* display_ = nullptr;
    XWindow window_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::vector<std::pair<std::string, std::string>> saved_;  // written before answered_ is set
    std::thread thread_;
};

// The CLIPBOARD owner right now (0 when the clipboard is empty).
XWindow clipboard_owner();

// The whole core keyboard map: the keysyms of every key code, in order, and how many per key.
struct KeyboardMap {
    int keysyms_per_keycode = 0;
    std::vector<unsigned long> keysyms;
    bool operator==(const KeyboardMap&) const = default;
};
KeyboardMap keyboard_map();
// Gives every key code without a keysym the keysym named `name`; the number of key codes changed.
int fill_empty_key_codes(const char* name);
// Whether the key that types the keysym named `name` is down now.
bool key_is_down(const char* name);

// Raw key presses and releases on the whole server, as "+Control_L" / "-v".
class KeyRecorder {
public:
    KeyRecorder();
    ~KeyRecorder();
    // Waits until `count` events were seen or the deadline passes; everything seen so far.
    std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds timeout);
    // Presses or releases a key through XTEST on this connection (as the user holding it).
    void fake_key(const char* keysym_name, bool press);

private:
    _XDisplay* display_ = nullptr;
    int xi_opcode_ = 0;
    std::vector<std::string> seen_;
};

}  // namespace insertion_test
