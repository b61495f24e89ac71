// The desktop agent: what runs when quillet-voice starts with no arguments (from the launcher or
// at login). It shows the first-run wizard until onboarding is complete, waits for the
// permissions instead of refusing, lives in the tray, applies settings changes while running and
// drives update checks. Its dictation is the terminal front end's: the same loop, worker, tap,
// cues, HUD and insertion. Everything here runs on the main thread.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "app/compat/platform_caps.h"
#include "app/diagnostics/bundle.h"
#include "app/dictate/agent_settings.h"
#include "app/dictate/agent_settings_window.h"
#include "app/dictate/agent_updates.h"
#include "app/dictate/dictation_loop.h"
#include "app/dictate/feedback.h"
#include "app/dictate/key_source_choice.h"
#include "app/dictate/startup_reports.h"
#include "app/dictate/status_ui.h"
#include "app/dictate/worker.h"
#include "app/handlers.h"
#include "app/onboarding/onboarding_state.h"
#include "app/onboarding/onboarding_window.h"
#include "app/permissions/permission_report.h"
#include "app/pipeline/speech_pipeline.h"
#include "base/paths.h"
#include "context/focus_context_provider.h"
#include "live/hold_key_tap.h"
#include "platform/interrupt.h"
#include "platform/main_loop.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "platform/raw_key_source.h"
#include "platform/stream_log.h"

namespace dictate {
namespace {

constexpr std::chrono::milliseconds PERMISSION_WAIT_TICK{250};

constexpr const char* WAITING_FOR_PERMISSIONS =
    "waiting for permissions. Quillet Voice needs a microphone (a default input device) and an X11 session with "
    "XInput2 and XTEST; this app will arm itself the moment both land. (Quit from the tray icon.)";

// Started from a launcher, the agent's output would be lost or land in the session's own log:
// it goes to a log file of its own instead, kept private and under a size cap while it runs.
std::optional<platform::StreamLog> redirect_output_when_not_a_terminal() {
    if (platform::standard_output_is_terminal()) return std::nullopt;
    // Without a home folder (or an explicit location) there is nowhere private to put the log,
    // and output stays where it was.
    auto path = diagnostics::log_path();
    if (!path) return std::nullopt;
    auto log = platform::StreamLog::redirect(*path);
    if (log) std::cout << "\n=== quillet-voice agent starting ===\nlog: " << path->string() << "\n" << std::flush;
    return log;
}

void check_log_size(platform::StreamLog* log) {
    if (log) log->check(std::chrono::steady_clock::now());
}

bool onboarding_complete() {
    auto state = onboarding::OnboardingState::load();
    if (!state) return false;
    return onboarding::current_step(onboarding::live_inputs(state->steps)) == onboarding::OnboardingStep::Ready;
}

std::unique_ptr<StatusUi> build_status_ui(std::ostream& err) {
    if (auto make = status_ui_maker()) {
        auto ui = make();
        if (ui) return std::move(*ui);
        err << "[menu bar unavailable: " << ui.error().chain() << " -- continuing without one]\n";
    } else {
        err << "[menu bar unavailable: this build has no tray support -- continuing without one]\n";
    }
    return std::make_unique<NullStatusUi>();
}

bool permissions_present(const settings::Settings& started) {
    const auto report = permissions::PermissionReport::current(started.hold_key_source, started.hold_key);
    return report.microphone == platform::MicPermission::Authorized && report.desktop_ready();
}

enum class WaitOutcome { Granted, Quit, Interrupted };

void open_settings_window(AgentSettingsWindow& window) {
    if (auto opened = window.open(); !opened) std::cerr << "[settings window failed: " << opened.error().chain() << "]\n";
}

// The agent never refuses to start for lack of permissions: it shows that it waits, and arms
// itself once both are there. Only Quit (or a signal) ends the wait otherwise.
WaitOutcome wait_for_permissions(const settings::Settings& started, StatusUi& ui, AgentUpdates& updates, AgentSettingsWindow& settings_window,
                                 const platform::InterruptWatch& interrupt, platform::StreamLog* log) {
    bool missing_seen = false;
    while (interrupt.requested() == 0) {
        check_log_size(log);
        if (permissions_present(started)) {
            if (missing_seen) std::cout << "permissions granted -- arming dictation.\n" << std::flush;
            return WaitOutcome::Granted;
        }
        if (!missing_seen) {
            ui.set_state(StatusState::PermissionsNeeded);
            std::cout << WAITING_FOR_PERMISSIONS << "\n" << std::flush;
            missing_seen = true;
        }
        platform::run_main_loop_slice(PERMISSION_WAIT_TICK);
        updates.drain_while_waiting(ui);
        for (MenuEvent event : ui.poll_events()) {
            if (event == MenuEvent::OpenSettings) open_settings_window(settings_window);
            if (event == MenuEvent::Quit) return WaitOutcome::Quit;
        }
    }
    return WaitOutcome::Interrupted;
}

// The armed agent: the dictation loop plus the tray menu, the settings it applies while
// running and the update states.
class ArmedAgent {
public:
    ArmedAgent(DictationLoop loop, StatusUi& ui, AgentUpdates& updates, AgentSettingsWindow& settings_window,
               settings::Settings started, platform::StreamLog* log, bool armed)
        : loop_(std::move(loop)),
          ui_(ui),
          updates_(updates),
          settings_window_(settings_window),
          started_(started),
          running_(started),
          log_(log),
          armed_(armed) {}

    enum class Step { Continue, Quit };

    quillet::Result<Step> tick() {
        loop_.run_slice();
        if (auto ok = loop_.handle_pending_holds(armed_); !ok) return quillet::fail(std::move(ok).error());
        loop_.handle_pending_messages();
        updates_.drain(ui_, std::cout);
        loop_.indicator->tick(loop_.level->load());
        for (MenuEvent event : ui_.poll_events()) {
            if (handle_menu(event) == Step::Quit) return Step::Quit;
        }
        // The window may have been opened before the agent was armed; what it saved applies now.
        if (settings_window_.take_closed()) reload_settings();
        std::cout.flush();
        check_log_size(log_);
        if (auto ok = loop_.check_worker(); !ok) {
            ui_.set_state(StatusState::Error);
            return quillet::fail(std::move(ok).error());
        }
        return Step::Continue;
    }

    // False when the worker was still busy: the process must end without returning.
    [[nodiscard]] bool shut_down() {
        updates_.stop();
        return loop_.shut_down();
    }

private:
    Step handle_menu(MenuEvent event) {
        switch (event) {
            case MenuEvent::ToggleArmed:
                // An utterance in progress carries on; it ends with the next release (or press).
                ui_.set_armed(!armed_);
                armed_ = !armed_;
                if (!armed_) ui_.set_state(StatusState::Idle);
                return Step::Continue;
            case MenuEvent::OpenSettings:
                // The window stays open while dictation goes on; its settings apply once it closes.
                open_settings_window(settings_window_);
                return Step::Continue;
            case MenuEvent::Quit:
                return Step::Quit;
            case MenuEvent::CheckForUpdates:
                return updates_.check_for_updates(ui_, std::cout, std::cerr) == AgentUpdates::Outcome::Quit
                           ? Step::Quit
                           : Step::Continue;
        }
        return Step::Continue;
    }

    void reload_settings() {
        auto loaded = settings::load();
        if (!loaded) {
            std::cerr << "[settings reload after closing the window failed: " << loaded.error().display() << "]\n";
            return;
        }
        for (const auto& e : loaded->errors) std::cerr << "settings warning: " << e.display() << "\n";
        const SettingsReload reload = plan_reload(started_, running_, loaded->settings);
        if (reload.restart_notice) std::cout << RESTART_NOTICE << "\n";
        loop_.mode = reload.applied.mode;
        loop_.insert.auto_paste = reload.applied.insertion == settings::InsertionMode::Paste;
        loop_.insert.type_instead = reload.applied.insertion == settings::InsertionMode::Type;
        if (reload.hud_changed) {
            loop_.indicator->hide();
            loop_.indicator = build_hud(reload.applied.hud_enabled);
        }
        if (reload.sound_changed) loop_.cues = build_cues(reload.applied.sound_enabled);
        if (reload.update_checks) updates_.set_checks_enabled(*reload.update_checks);
        running_ = reload.applied;
    }

    DictationLoop loop_;
    StatusUi& ui_;
    AgentUpdates& updates_;
    AgentSettingsWindow& settings_window_;
    const settings::Settings started_;
    settings::Settings running_;
    platform::StreamLog* log_;  // nullptr when the output is not redirected
    bool armed_ = true;
};

std::string ready_line(const settings::Settings& s) {
    const char* insertion = s.insertion == settings::InsertionMode::Paste  ? ", auto-paste ON"
                            : s.insertion == settings::InsertionMode::Type ? ", typing (clipboard untouched)"
                                                                           : ", clipboard only";
    return std::string("menu-bar agent ready -- hold ") + voice_live::label(s.hold_key) + " to talk (" +
           settings::dictate_mode_debug_name(s.mode) + " mode)" + insertion;
}

quillet::Result<void> run_agent_desktop(bool verbose, platform::StreamLog* log) {
    print_platform_gaps(compat::PlatformCaps::linux_x11(), std::cout);
    auto dictionary = load_dictionary_reporting();
    std::shared_ptr<voice_context::ContextProvider> provider = voice_context::FocusContextProvider::for_desktop();
    auto level = make_level();

    std::unique_ptr<StatusUi> ui = build_status_ui(std::cerr);
    const settings::Settings started = load_settings_reporting(std::cerr);
    AgentUpdates updates(UpdateHooks::real(), started.update_check_enabled, *ui);
    ui->set_hold_key(voice_live::label(started.hold_key));
    ui->set_armed(true);
    ui->set_state(StatusState::Idle);

    platform::InterruptWatch interrupt;
    AgentSettingsWindow settings_window;
    switch (wait_for_permissions(started, *ui, updates, settings_window, interrupt, log)) {
        case WaitOutcome::Granted: break;
        case WaitOutcome::Quit: return {};
        case WaitOutcome::Interrupted: updates.stop(); interrupt.end_process();
    }

    ui->set_state(StatusState::Idle);
    auto tap = voice_live::HoldKeyTap::install(started.hold_key,
                                               make_key_source(resolve_key_source(started.hold_key_source), started.hold_key));
    if (!tap) return quillet::fail(std::move(tap).error());

    WorkerHandle worker = start_worker({.model = pipeline::model_id(started.model),
                                        .verbose = verbose,
                                        .dictionary = std::move(dictionary),
                                        .level = level,
                                        .context = provider,
                                        .transcribe_while_speaking = while_speaking(started, std::cerr)});
    // The model may take minutes to download: the tray, the update states and signals keep
    // working meanwhile, and keys pressed before it is ready start nothing.
    bool quit = false;
    bool armed = true;
    auto ready = await_ready(worker, [&] {
        platform::run_main_loop_slice(TICK);
        (void)tap->drain();
        updates.drain(*ui, std::cout);
        for (MenuEvent event : ui->poll_events()) {
            if (event == MenuEvent::OpenSettings) open_settings_window(settings_window);
            if (event == MenuEvent::Quit) quit = true;
            if (event == MenuEvent::ToggleArmed) {
                // Paused before the model is ready, the agent starts paused.
                armed = !armed;
                ui->set_armed(armed);
            }
        }
        return !quit && interrupt.requested() == 0;
    });
    if (!ready) return quillet::fail(std::move(ready).error());
    if (!*ready) {
        updates.stop();
        const bool stopped = worker.stop_within(WORKER_STOP_LIMIT);
        if (!stopped) std::cerr << WORKER_STILL_BUSY << "\n" << std::flush;
        if (quit) onboarding::end_process_now(0);
        interrupt.end_process();
    }

    auto cues = build_cues(started.sound_enabled);
    auto hud = build_hud(started.hud_enabled);
    std::cout << ready_line(started) << "\n" << std::flush;

    auto insert = insertion_context(provider, started.insertion == settings::InsertionMode::Paste, verbose);
    if (!insert) return quillet::fail(std::move(insert).error());
    insert->type_instead = started.insertion == settings::InsertionMode::Type;

    StatusUi& status = *ui;
    DictationLoop loop{started.mode, verbose, std::move(*tap), std::move(worker), level, std::move(*insert),
                       std::move(hud), std::move(cues), [&status](StatusState s) { status.set_state(s); }, false};
    ArmedAgent agent(std::move(loop), *ui, updates, settings_window, started, log, armed);
    while (interrupt.requested() == 0) {
        auto step = agent.tick();
        if (!step) {
            // The same bounded end as Quit; the error is reported as the process ends.
            if (!agent.shut_down()) {
                std::cerr << "Error: " << step.error().chain() << "\n" << std::flush;
                onboarding::end_process_now(1);
            }
            return quillet::fail(std::move(step).error());
        }
        if (*step == ArmedAgent::Step::Quit) {
            if (!agent.shut_down()) onboarding::end_process_now(0);
            return {};
        }
    }
    // A signal from outside (the session ending, or kill): the same orderly end as Quit, then the
    // process ends the way the signal asks.
    (void)agent.shut_down();
    interrupt.end_process();
}

}  // namespace

quillet::Result<void> run_agent(bool verbose) {
    auto log = redirect_output_when_not_a_terminal();
    if (!onboarding_complete()) {
        if (auto shown = onboarding::show_onboarding_wizard(); !shown) {
            std::cerr << "[onboarding wizard failed to open: " << shown.error().chain() << "]\n";
        }
    }
    auto result = run_agent_desktop(verbose, log ? &*log : nullptr);
    if (onboarding::download_still_running()) {
        // The wizard was closed during its model download, which is still running and cannot be
        // interrupted: end here instead of running exit-time destructors under it. The entry
        // point's report of an error is made here for the same reason.
        if (!result) std::cerr << "Error: " << result.error().chain() << "\n";
        onboarding::end_process_now(result ? 0 : 1);
    }
    return result;
}

}  // namespace dictate
