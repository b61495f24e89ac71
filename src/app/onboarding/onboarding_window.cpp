// `quillet-voice onboarding` and the agent's first run: the checklist wizard, then the funnel
// counter of a normal close.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>

#include "app/handlers.h"
#include "app/onboarding/checklist_loop.h"
#include "app/onboarding/gate_model.h"
#include "app/onboarding/onboarding_state.h"
#include "app/onboarding/onboarding_window.h"
#include "app/onboarding/relaunch.h"
#include "app/permissions/permission_report.h"
#include "app/settings/settings_form.h"
#include "platform/microphone_request.h"
#include "platform/permissions.h"
#include "platform/process.h"

namespace onboarding {
namespace {

ChecklistDeps live_deps() {
    ChecklistDeps deps;
    deps.read_inputs = [] {
        const LiveInputs in = live_inputs(Steps{});
        return PollInputs{in.microphone_granted, in.accessibility_trusted, in.model_cached};
    };
    deps.request_microphone = [] { platform::request_microphone_access(); };
    // X11 has no per-application switch and no settings pane for it: the answer comes from the
    // session itself, so there is nothing to open; the row still waits and then offers a reopen.
    deps.open_accessibility_settings = [] { (void)platform::prompt_for_accessibility(); };
    deps.download_model = [](const voice_asr_whisper::DownloadProgress& progress) {
        return download_gate_model(progress);
    };
    deps.now = [] { return Clock::now(); };
    deps.errors = &std::cerr;
    deps.accessibility_description = permissions::desktop_report_for_saved_settings().facilities_summary();
    // The same answers as the settings window's, from the same place.
    auto services = settings::FormServices::system();
    deps.portal_state = services.portal_state;
    deps.ask_portal_again = services.ask_portal_again;
    return deps;
}

}  // namespace

void record_completed_run() {
    auto state = OnboardingState::load();
    if (!state) return;
    auto& completed = state->counts(OnboardingStep::Welcome).completed;
    if (completed < UINT32_MAX) ++completed;
    (void)state->save();
}

quillet::Result<void> show_onboarding_wizard() {
    if (!platform::is_main_thread()) return quillet::fail("the onboarding wizard must be opened from the main thread");
    auto closed_by = run(live_deps(), platform::open_checklist_window);
    if (!closed_by) return quillet::fail(closed_by.error());
    if (*closed_by == ChecklistEvent::QuitAndReopen) relaunch_bundle();
    record_completed_run();
    return {};
}

bool download_still_running() { return ModelDownloadJob::any_running(); }

void end_process_now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

quillet::Result<void> open_onboarding_window() {
    auto shown = show_onboarding_wizard();
    if (shown && download_still_running()) end_process_now(0);
    return shown;
}

}  // namespace onboarding
