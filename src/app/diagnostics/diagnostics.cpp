// The `diagnostics` command: records the upload opt-in when asked, then writes a local bundle
// and tells the user to read it before sharing it. Nothing is ever sent anywhere.
#include <chrono>
#include <cstdio>

#include "app/diagnostics/bundle.h"
#include "app/diagnostics/crash_hook.h"
#include "app/diagnostics/upload_setting.h"
#include "app/handlers.h"
#include "app/permissions/permission_report.h"
#include "app/settings/settings.h"
#include "asr/whisper_engine_switches.h"
#include "platform/permissions.h"
#include "platform/text_file.h"

namespace diagnostics {
namespace {

void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

uint64_t unix_seconds_now() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

BundleFacts gather(uint64_t now) {
    const CrashContext& ctx = context();
    BundleFacts f;
    f.unix_time = now;
    f.version = ctx.version;
    f.git_sha = ctx.git_sha;
    f.device_tier = ctx.device_tier;
    f.microphone = platform::mic_permission_name(platform::microphone_permission_status());
    f.accessibility_trusted = permissions::desktop_ready_for_saved_settings();
    if (auto loaded = settings::load()) {
        f.settings = settings::debug_string(loaded->settings);
    } else {
        f.settings = "<could not load settings: " + loaded.error().display() + ">";
    }
    // The switches as a recogniser started now would see them; a bad value is warned about as
    // the speech commands would.
    const auto engine = voice_asr_whisper::recogniser_settings({});
    for (const auto& warning : engine.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    f.whisper_engine = voice_asr_whisper::engine_switches_label(engine.config);
    f.upload_enabled = is_upload_enabled();
    if (auto crashes = crash_dir()) f.crash_reports = recent_crash_reports(*crashes);
    if (const auto log_file = log_path()) {
        if (auto log = platform::read_file_tail(*log_file, LOG_BYTES_READ)) f.log_text = readable_log(log->bytes, log->cut);
    }
    return f;
}

}  // namespace

quillet::Result<void> run(const cli::DiagnosticsArgs& args) {
    if (args.enable_upload) {
        if (args.disable_upload) return quillet::fail("--enable-upload and --disable-upload are mutually exclusive");
        if (auto saved = save_setting(true); !saved) return quillet::fail(saved.error());
        print("diagnostics upload: enabled. This still sends nothing by itself -- `quillet-voice diagnostics` only "
              "ever writes a local file for you to read.\n");
    } else if (args.disable_upload) {
        if (auto saved = save_setting(false); !saved) return quillet::fail(saved.error());
        print("diagnostics upload: disabled.\n");
    }

    uint64_t now = unix_seconds_now();
    std::string bundle = render_bundle(gather(now));
    const auto target_path = args.output ? args.output : default_bundle_path(now);
    if (!target_path) return quillet::fail("no folder for the diagnostic bundle: pass --output FILE");
    const std::filesystem::path& target = *target_path;
    // The bundle holds settings and a log tail: readable by the user alone until they share it.
    if (auto written = platform::write_file(target, bundle, platform::FileAccess::Private); !written) {
        return quillet::fail(quillet::Error("writing the diagnostic bundle to " + target.string())
                                 .caused_by(written.error()));
    }

    print("Diagnostic bundle written to:\n  " + target.string() +
          "\n\nNothing has been sent anywhere. Open the file above and read it before\nsharing it with anyone.\n"
          "Diagnostics upload setting: " +
          (is_upload_enabled() ? "enabled" : "disabled (default)") + "\n");
    std::fflush(stdout);
    return {};
}

}  // namespace diagnostics
