/*
 * Drives the open checklist window until a closing event. Each round polls the machine, sends
 * changed looks to the window, handles the queued button events and then pumps the window for one
 * poll interval. Button presses do not act directly: the sinks put events into a channel, and the
 * loop takes them out on its own thread of control. Loop keeps what has to survive between rounds:
 * the click memory, the download job, the last portal answer and the looks already shown.
 */
#include "app/onboarding/checklist_loop.h"

#include <optional>
#include <ostream>

#include "app/settings/portal_status.h"

namespace onboarding {
namespace {

class Loop {
public:
    // Seeds the shown looks with those the window was built with, so the first poll sends just the
    // differences. The row looks do not depend on the Accessibility description, so the default
    // layout serves here. Window and deps are held by reference and must outlive the loop.
    Loop(platform::ChecklistWindow& window, const ChecklistDeps& deps) : window_(window), deps_(deps) {
        const auto layout = initial_layout();
        shown_rows_ = layout.initial_rows;
        shown_bottom_ = layout.bottom_right;
    }

    void poll() {
        // Collected before the inputs are read and the rows drawn: taking the result ends
        // running(), so this same poll already shows the model row without progress. The outer
        // optional says whether a download ended, the inner result whether it succeeded. After a
        // failure with no cached model the row is back at NotYet and can be pressed again.
        if (auto result = download_.take_result(); result && !*result && deps_.errors)
            *deps_.errors << "[model download failed: " << result->error().chain() << "]\n";
        const PollInputs in = deps_.read_inputs();
        const std::array<RowState, 3> states = {
            microphone_state(in.microphone_authorized, memory_.microphone_asked),
            accessibility_state(in.accessibility_trusted, memory_.settings_opened, deps_.now()),
            model_state(in.model_cached),
        };
        // The counter is compared before it is incremented, so with 10 polls per read the portals
        // are read on polls 0, 10, 20 and so on. Polls in between reuse the last answer.
        // polls_per_portal_read must not be zero, as it is the divisor.
        if (deps_.portal_state && polls_since_portal_read_++ % deps_.polls_per_portal_read == 0)
            portals_ = deps_.portal_state();
        for (RowKind kind : ROW_KINDS) {
            const auto i = static_cast<std::size_t>(kind);
            std::optional<DownloadShown> download;
            if (kind == RowKind::Model && download_.running()) download = DownloadShown{download_.percent()};
            auto look = row_look(kind, states[i], download);
            if (kind == RowKind::Accessibility && portals_) look = with_portal_state(std::move(look), *portals_);
            show_row(i, look);
        }
        bottom_.update(states);
        if (bottom_.look() != shown_bottom_) {
            shown_bottom_ = bottom_.look();
            window_.show_bottom_right(shown_bottom_);
        }
    }

    // The closing event, if one was among the pending ones.
    std::optional<ChecklistEvent> handle(ChecklistEvent e) {
        switch (e) {
            case ChecklistEvent::AllowMicrophone:
                deps_.request_microphone();
                memory_.microphone_asked = true;
                return std::nullopt;
            case ChecklistEvent::OpenAccessibilitySettings:
                // With a portal answer at hand the press asks the portals again and leaves
                // settings_opened alone, so it does not start the wait that leads to ReopenNeeded.
                if (portals_) {
                    // The desktop's dialogs come again; the row shows the answer at the next read.
                    if (deps_.ask_portal_again) deps_.ask_portal_again();
                    // Makes the next poll read the portals at once instead of up to ten polls
                    // later.
                    polls_since_portal_read_ = 0;
                    return std::nullopt;
                }
                deps_.open_accessibility_settings();
                memory_.settings_opened = deps_.now();
                return std::nullopt;
            case ChecklistEvent::DownloadModel:
                // A second press queued before the row turned busy must not start a second download.
                download_.start(deps_.download_model);
                return std::nullopt;
            case ChecklistEvent::StartDictating:
            case ChecklistEvent::Quit:
            case ChecklistEvent::QuitAndReopen: return e;
        }
        return std::nullopt;
    }

private:
    void show_row(std::size_t i, const platform::RowLook& look) {
        // Rows are polled many times a second but seldom change, so an equal look is not sent to
        // the window again.
        if (look == shown_rows_[i]) return;
        shown_rows_[i] = look;
        window_.show_row(i, look);
    }

    platform::ChecklistWindow& window_;
    const ChecklistDeps& deps_;
    RunMemory memory_;
    BottomRightButton bottom_;
    ModelDownloadJob download_;
    std::array<platform::RowLook, 3> shown_rows_;
    platform::ButtonLook shown_bottom_;
    std::optional<platform::PortalState> portals_;
    int polls_since_portal_read_ = 0;
};

}  // namespace

platform::RowLook with_portal_state(platform::RowLook look, const platform::PortalState& state) {
    look.status = settings::keys_status(state) + "\n" + settings::shortcut_status(state);
    // Keeps the Accessibility tag, so a press still arrives as OpenAccessibilitySettings and
    // handle() chooses the portal path. The button is enabled even for a granted row; the icon is
    // left as row_look chose it.
    look.button = {settings::ASK_PORTAL_AGAIN, true, TAG_ACCESSIBILITY};
    return look;
}

platform::ButtonSink button_sink(std::shared_ptr<quillet::Channel<ChecklistEvent>> events) {
    return [events](int tag) {
        if (auto e = event_for_tag(tag)) events->send(*e);
    };
}

ChecklistEvent run_checklist(platform::ChecklistWindow& window, quillet::Channel<ChecklistEvent>& events,
                             const ChecklistDeps& deps) {
    Loop loop(window, deps);
    for (;;) {
        loop.poll();
        for (ChecklistEvent e : events.drain()) {
            if (auto closing = loop.handle(e)) {
                events.close();
                window.close();
                return *closing;
            }
        }
        window.pump(deps.poll_interval);
    }
}

quillet::Result<ChecklistEvent> run(const ChecklistDeps& deps, const WindowOpener& open) {
    auto events = std::make_shared<quillet::Channel<ChecklistEvent>>();
    // Both sinks hold the channel by shared pointer, so it stays valid for a window callback that
    // outlives this call.
    auto window = open(initial_layout(deps.accessibility_description), button_sink(events), [events] { events->send(ChecklistEvent::Quit); });
    if (!window) return quillet::fail(window.error());
    return run_checklist(**window, *events, deps);
}

}  // namespace onboarding
