// A small window of rows of controls (labels, drop-downs, check boxes and buttons) that reports
// every change and click to one callback, either in a loop of its own until it is closed (run) or
// from the caller's main loop while the caller goes on (show). The settings window's
// decisions are written against this and tested with src/platform/fake/fake_form_window.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

struct FormControl {
    enum class Kind { Label, Choice, Check, Button };
    Kind kind = Kind::Label;
    std::string text;                 // a label's, check box's or button's text
    std::vector<std::string> items;   // a drop-down's items
    std::size_t selected = 0;         // a drop-down's initial item
    bool checked = false;             // a check box's initial state
    std::size_t row = 0;              // controls of one row sit side by side, left to right
    std::optional<std::size_t> names; // a label: the control it names (screen readers say it)
    bool at_end = false;              // pushed to the row's far end (the button that closes)
};

struct FormLayout {
    std::string title;
    std::vector<FormControl> controls;
};

class FormWindow {
public:
    virtual ~FormWindow() = default;

    // The present value of a drop-down or check box (the window holds the only copy).
    virtual std::size_t selected(std::size_t control) const = 0;
    virtual bool checked(std::size_t control) const = 0;
    // Sets a check box without reporting it as the user's change.
    virtual void set_checked(std::size_t control, bool checked) = 0;
    // Replaces a label's text.
    virtual void set_text(std::size_t control, const std::string& text) = 0;
    // A message over the window (modal to it) that the user dismisses with OK; returns at once.
    virtual void show_message(const std::string& text) = 0;
    // Hides the window once the present event has been handled, and ends run() or reports the end
    // of show().
    virtual void close() = 0;
    // Shows the window in front and handles events on the calling thread until close() or the
    // window's own close button. `event` gets the index of each drop-down or check box the user
    // changed and each button the user pressed; changes made by the program are not reported.
    virtual void run(const std::function<void(std::size_t control)>& event) = 0;
    // Shows the window in front and returns at once: events arrive from the calling thread's main
    // loop as for run(), and `closed` is called once when the window closes. `closed` may be called
    // from inside an event's handling, so it must not destroy the window: it notes the end and
    // the caller lets go of the window later.
    virtual void show(std::function<void(std::size_t control)> event, std::function<void()> closed) = 0;
    // Brings a shown window to the front again.
    virtual void present() = 0;
};

// The desktop's window for `layout`, or why there is none (no display).
quillet::Result<std::unique_ptr<FormWindow>> open_form_window(const FormLayout& layout);

// Starts `program` (an absolute path) with `args` and does not wait for it; the child is reaped
// by the system. Fails when it cannot be started.
quillet::Result<void> launch_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
