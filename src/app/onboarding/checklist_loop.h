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
#include "platform/portal_access.h"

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
    // What the desktop's portals granted; nullopt (or no function) where they do not serve the
    // program. Where they do, the Accessibility row tells it and its button asks again.
    std::function<std::optional<platform::PortalState>()> portal_state;
    std::function<void()> ask_portal_again;
    // The portals are asked again this often while the wizard is open (every poll would ask the
    // portal service ten times a second).
    int polls_per_portal_read = 10;
};

// The Accessibility row where the portals serve the program: its usual look, with what they
// granted as its status and "Ask again" as its button, whatever the row's state.
platform::RowLook with_portal_state(platform::RowLook look, const platform::PortalState& state);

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
