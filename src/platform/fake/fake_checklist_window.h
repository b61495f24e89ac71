// A checklist window in memory: remembers what it was told to show, and lets a test press buttons
// or close it from inside pump(), where a real window delivers them.
#pragma once

#include <functional>
#include <vector>

#include "platform/checklist_window.h"

namespace platform {

class FakeChecklistWindow : public ChecklistWindow {
public:
    FakeChecklistWindow(const ChecklistLayout& layout, ButtonSink on_button, CloseSink on_close)
        : layout(layout), rows(layout.initial_rows), bottom_right(layout.bottom_right),
          on_button_(std::move(on_button)), on_close_(std::move(on_close)) {}

    void show_row(std::size_t row, const RowLook& look) override {
        rows.at(row) = look;
        ++row_updates;
    }
    void show_bottom_right(const ButtonLook& look) override { bottom_right = look; }
    void pump(std::chrono::microseconds slice) override {
        ++pumps;
        pumped += slice;
        if (on_pump) on_pump(*this);
    }
    void close() override { ++closes; }

    // What a click on a button sends: the tag it carries now.
    void press_row_button(std::size_t row) { on_button_(rows.at(row).button.tag); }
    void press_bottom_right() { on_button_(bottom_right.tag); }
    void press_quit() { on_button_(layout.quit.tag); }
    void press_tag(int tag) { on_button_(tag); }
    void close_from_title_bar() { on_close_(); }

    ChecklistLayout layout;
    std::array<RowLook, CHECKLIST_ROWS> rows;
    ButtonLook bottom_right;
    int pumps = 0;
    int row_updates = 0;
    int closes = 0;
    std::chrono::microseconds pumped{0};
    // Runs at the end of every pump: the test's script of clicks and changes.
    std::function<void(FakeChecklistWindow&)> on_pump;

private:
    ButtonSink on_button_;
    CloseSink on_close_;
};

}  // namespace platform
