// The `dictate` subcommand: live dictation from a terminal. Everything here runs on the main
// thread: the hold key, the clipboard and the windows all live on its main loop, which runs in
// 1/60 s slices with the queues drained between them.
#include <iostream>
#include <memory>
#include <string>

#include "app/compat/platform_caps.h"
#include "app/dictate/agent_settings.h"
#include "app/dictate/dictation_loop.h"
#include "app/dictate/feedback.h"
#include "app/dictate/key_source_choice.h"
#include "app/dictate/startup_reports.h"
#include "app/dictate/worker.h"
#include "app/handlers.h"
#include "app/pipeline/speech_pipeline.h"
#include "app/permissions/permission_report.h"
#include "app/settings/settings.h"
#include "context/focus_context_provider.h"
#include "live/hold_key_tap.h"
#include "app/onboarding/onboarding_window.h"
#include "platform/interrupt.h"
#include "platform/main_loop.h"
#include "platform/paste_keystroke.h"
#include "platform/pasteboard.h"
#include "platform/raw_key_source.h"

namespace dictate {
namespace {

constexpr const char* PERMISSIONS_MISSING =
    "one or more required permissions are missing (see above). Grant them as the hints above say, then re-run "
    "`quillet-voice dictate`. Refusing to half-run: listening for the hold key without the X11 input extensions, "
    "or recording without a microphone, would silently do nothing when you press the key rather than failing "
    "loudly.";
// When the hold key or insertion comes from elsewhere than the X server.
constexpr const char* FACILITIES_MISSING =
    "one or more required permissions are missing (see above). Do what the lines above say for each of them, then "
    "re-run `quillet-voice dictate`. Refusing to half-run: a hold key nothing delivers, a clipboard nothing can "
    "reach, or recording without a microphone, would silently do nothing when you press the key rather than "
    "failing loudly.";

void print_header(const cli::DictateArgs& args) {
    std::cout << "quillet-voice dictate -- mode=" << settings::dictate_mode_debug_name(args.mode)
              << "  paste=" << (args.paste ? "true" : "false") << "\n\nChecking permissions...\n";
}

quillet::Result<void> check_permissions(const cli::DictateArgs& args) {
    const auto report = permissions::PermissionReport::current(args.hold_key_source, args.hold_key);
    report.print();
    std::cout << "\n";
    if (report.microphone != platform::MicPermission::Authorized || !report.desktop_ready()) {
        return quillet::fail(quillet::Error(report.facilities.empty() ? PERMISSIONS_MISSING : FACILITIES_MISSING));
    }
    return {};
}

void print_ready_line(const cli::DictateArgs& args, bool auto_paste, const std::string& source_hint) {
    std::cout << "hold " << voice_live::label(args.hold_key) << " to talk ("
              << settings::dictate_mode_debug_name(args.mode) << " mode)"
              << (auto_paste ? ", auto-paste ON" : ", clipboard only") << "\n";
    if (!source_hint.empty()) std::cout << source_hint << "\n";
    std::cout << "Ctrl-C to quit.\n\n" << std::flush;
}

}  // namespace

quillet::Result<void> run(const cli::DictateArgs& args, bool verbose) {
    const bool auto_paste = args.paste && !args.clipboard_only;
    print_header(args);
    if (auto ok = check_permissions(args); !ok) return ok;
    print_platform_gaps(compat::PlatformCaps::linux_x11(), std::cout);

    const auto key_source = resolve_key_source(args.hold_key_source);
    auto tap = voice_live::HoldKeyTap::install(args.hold_key, make_key_source(key_source, args.hold_key));
    if (!tap) return quillet::fail(std::move(tap).error());

    auto level = make_level();
    auto dictionary = load_dictionary_reporting();
    std::shared_ptr<voice_context::ContextProvider> provider = voice_context::FocusContextProvider::for_desktop();

    // From here on Ctrl-C ends the program in order, also while the model downloads or loads.
    platform::InterruptWatch interrupt;
    WorkerHandle worker = start_worker({.model = pipeline::model_id(args.model),
                                        .verbose = verbose,
                                        .dictionary = std::move(dictionary),
                                        .level = level,
                                        .context = provider,
                                        .transcribe_while_speaking = while_speaking(settings_or_defaults(), std::cerr)});
    // Keys pressed before the model is ready start nothing.
    auto ready = await_ready(worker, [&] {
        platform::run_main_loop_slice(TICK);
        (void)tap->drain();
        return interrupt.requested() == 0;
    });
    if (!ready) return quillet::fail(std::move(ready).error());
    if (!*ready) {
        if (!worker.stop_within(WORKER_STOP_LIMIT)) std::cerr << WORKER_STILL_BUSY << "\n" << std::flush;
        interrupt.end_process();
    }

    auto insert = insertion_context(provider, auto_paste, verbose);
    if (!insert) return quillet::fail(std::move(insert).error());

    DictationLoop loop{args.mode, verbose, std::move(*tap), std::move(worker), level, std::move(*insert),
                       build_hud(!args.no_hud), build_cues(!args.no_sound), {}, false};
    print_ready_line(args, auto_paste, key_source_hint(key_source));

    while (interrupt.requested() == 0) {
        if (auto ok = loop.tick(); !ok) {
            // The display or the worker went away: the same bounded shut-down as Ctrl-C, then
            // the error is reported as the program ends.
            if (!loop.shut_down()) {
                std::cerr << "Error: " << ok.error().chain() << "\n" << std::flush;
                onboarding::end_process_now(1);
            }
            return ok;
        }
    }
    // Ctrl-C: the worker lets go of the microphone and the model, the clipboard is handed to a
    // clipboard manager where there is one, and only then does the process end (also when the
    // worker does not finish in time).
    (void)loop.shut_down();
    interrupt.end_process();
}

}  // namespace dictate
