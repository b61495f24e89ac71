#include "app/onboarding/checklist_loop.h"

#include <optional>
#include <ostream>

namespace onboarding {
namespace {

class Loop {
public:
    Loop(platform::ChecklistWindow& window, const ChecklistDeps& deps) : window_(window), deps_(deps) {
        const auto layout = initial_layout();
        shown_rows_ = layout.initial_rows;
        shown_bottom_ = layout.bottom_right;
    }

    void poll() {
        if (auto result = download_.take_result(); result && !*result && deps_.errors)
            *deps_.errors << "[model download failed: " << result->error().chain() << "]\n";
        const PollInputs in = deps_.read_inputs();
        const std::array<RowState, 3> states = {
            microphone_state(in.microphone_authorized, memory_.microphone_asked),
            accessibility_state(in.accessibility_trusted, memory_.settings_opened, deps_.now()),
            model_state(in.model_cached),
        };
        for (RowKind kind : ROW_KINDS) {
            const auto i = static_cast<std::size_t>(kind);
            std::optional<DownloadShown> download;
            if (kind == RowKind::Model && download_.running()) download = DownloadShown{download_.percent()};
            show_row(i, row_look(kind, states[i], download));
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
};

}  // namespace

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
    auto window = open(initial_layout(deps.accessibility_description), button_sink(events), [events] { events->send(ChecklistEvent::Quit); });
    if (!window) return quillet::fail(window.error());
    return run_checklist(**window, *events, deps);
}

}  // namespace onboarding
