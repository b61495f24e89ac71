// The first-run checklist window as the wizard's loop sees it: a heading, three rows (icon,
// title, description, status, one button) and two buttons at the bottom. The loop decides every
// text and state; the window only shows them and reports which button was pressed.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace platform {

inline constexpr std::size_t CHECKLIST_ROWS = 3;

// What one button shows and sends.
struct ButtonLook {
    std::string title;
    bool enabled = false;
    int tag = 0;
    bool operator==(const ButtonLook&) const = default;
};

// The changing part of one row.
struct RowLook {
    std::string icon;
    std::string status;
    ButtonLook button;
    bool operator==(const RowLook&) const = default;
};

// The fixed part of one row, given when the window is built.
struct RowText {
    std::string title;
    std::string description;
};

struct ChecklistLayout {
    std::string window_title;
    std::string heading;
    std::string subheading;
    std::array<RowText, CHECKLIST_ROWS> rows;
    std::array<RowLook, CHECKLIST_ROWS> initial_rows;
    ButtonLook quit;
    ButtonLook bottom_right;
};

// Called on the main thread, from inside pump(), with the tag of the pressed button.
using ButtonSink = std::function<void(int tag)>;
// Called on the main thread, from inside pump(), when the user closes the window from its title
// bar. The window stays on screen until close().
using CloseSink = std::function<void()>;

class ChecklistWindow {
public:
    virtual ~ChecklistWindow() = default;

    virtual void show_row(std::size_t row, const RowLook& look) = 0;
    virtual void show_bottom_right(const ButtonLook& look) = 0;
    // Lets the window handle input and redraw for `slice`, then returns.
    virtual void pump(std::chrono::microseconds slice) = 0;
    // Takes the window off screen; pump() afterwards only keeps time.
    virtual void close() = 0;
};

// Builds the window, centred, in front and focused. Main thread only. Fails when no display can
// be opened.
quillet::Result<std::unique_ptr<ChecklistWindow>> open_checklist_window(const ChecklistLayout& layout,
                                                                        ButtonSink on_button, CloseSink on_close);

}  // namespace platform
