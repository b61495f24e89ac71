// The wizard's loop: polls the machine ten times a second, shows each row's state, and handles
// the buttons until one of the closing buttons (or the title bar's close) ends it.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>

#include "app/onboarding/checklist.h"
#include "app/onboarding/model_download_job.h"
#include "base/channel.h"
#include "base/error.h"
#include "platform/checklist_window.h"

namespace onboarding {

struct ChecklistDeps {
    std::function<PollInputs()> read_inputs;
    std::function<void()> request_microphone;
    std::function<void()> open_accessibility_settings;
    ModelDownloader download_model;
    std::function<Clock::time_point()> now;
    std::ostream* errors = nullptr;  // "[model download failed: ...]"
    // The Accessibility row's text where it is not the X11 one (see initial_layout).
    std::string accessibility_description;
    std::chrono::microseconds poll_interval{100000};
};

using WindowOpener = std::function<quillet::Result<std::unique_ptr<platform::ChecklistWindow>>(
    const platform::ChecklistLayout&, platform::ButtonSink, platform::CloseSink)>;

// What the window's buttons send: the tag's event, if it has one; a send after the loop has
// ended is dropped.
platform::ButtonSink button_sink(std::shared_ptr<quillet::Channel<ChecklistEvent>> events);

// Runs the loop on an open window until a closing event; closes the window and gives that event.
// Events queued behind it are dropped.
ChecklistEvent run_checklist(platform::ChecklistWindow& window, quillet::Channel<ChecklistEvent>& events,
                             const ChecklistDeps& deps);

// Builds the window through `open` and runs the loop on it. The title bar's close counts as
// "Quit". Fails only when the window cannot be opened.
quillet::Result<ChecklistEvent> run(const ChecklistDeps& deps, const WindowOpener& open);

}  // namespace onboarding
