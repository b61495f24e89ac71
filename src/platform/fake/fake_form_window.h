// A form window without a desktop: holds the controls' values, and during run() plays a script
// that stands in for the user (choose an item, tick a box, press a button, close the window).
// Shown with show(), it stays open: the test acts as the user between the caller's steps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/form_window.h"

namespace platform {

class FakeFormWindow : public FormWindow {
public:
    explicit FakeFormWindow(FormLayout layout) : layout_(std::move(layout)) {
        for (const auto& c : layout_.controls) {
            selected_.push_back(c.selected);
            checked_.push_back(c.checked);
            texts_.push_back(c.text);
        }
    }

    // What the user does while the window runs; the window closes after it, as by its close button.
    std::function<void(FakeFormWindow&)> script;

    // The user's actions, each reported to run()'s callback like the desktop's window does.
    void choose(std::size_t control, std::size_t item) {
        selected_.at(control) = item;
        report(control);
    }
    void toggle(std::size_t control) {
        checked_.at(control) = !checked_.at(control);
        report(control);
    }
    void press(std::size_t control) { report(control); }

    const FormLayout& layout() const { return layout_; }
    const std::string& text(std::size_t control) const { return texts_.at(control); }
    const std::vector<std::string>& messages() const { return messages_; }
    bool closed() const { return closed_; }
    bool shown() const { return shown_; }
    int presents() const { return presents_; }
    int runs() const { return runs_; }
    int late_events() const { return late_events_; }

    std::size_t selected(std::size_t control) const override { return selected_.at(control); }
    bool checked(std::size_t control) const override { return checked_.at(control); }
    void set_checked(std::size_t control, bool checked) override { checked_.at(control) = checked; }
    void set_text(std::size_t control, const std::string& text) override { texts_.at(control) = text; }
    void show_message(const std::string& text) override { messages_.push_back(text); }
    void close() override {
        if (closed_) return;
        closed_ = true;
        if (auto closed = std::move(closed_callback_)) closed();
    }
    void run(const std::function<void(std::size_t)>& event) override {
        ++runs_;
        event_ = event;
        if (script) script(*this);
        event_ = nullptr;
        closed_ = true;
    }
    void show(std::function<void(std::size_t)> event, std::function<void()> closed) override {
        shown_ = true;
        event_ = std::move(event);
        closed_callback_ = std::move(closed);
    }
    void present() override { ++presents_; }

private:
    void report(std::size_t control) {
        // The desktop's window delivers nothing once it has been asked to close.
        if (closed_) {
            ++late_events_;
            return;
        }
        if (event_) event_(control);
    }

    FormLayout layout_;
    std::vector<std::size_t> selected_;
    std::vector<bool> checked_;
    std::vector<std::string> texts_;
    std::vector<std::string> messages_;
    std::function<void(std::size_t)> event_;
    std::function<void()> closed_callback_;
    bool closed_ = false;
    bool shown_ = false;
    int presents_ = 0;
    int runs_ = 0;
    int late_events_ = 0;
};

}  // namespace platform
