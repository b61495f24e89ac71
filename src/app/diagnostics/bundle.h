// The local diagnostics bundle: build identity, device tier, permissions, settings, recent crash
// reports and a scrubbed log tail, as one text for the user to read before sharing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostics {

// $QUILLET_VOICE_LOG_PATH, else quillet-voice.log in the state folder (where the agent logs);
// nullopt without either.
std::optional<std::filesystem::path> log_path();

// quillet-voice-diagnostics-{seconds}.txt beside the crash report folder; nullopt without one.
std::optional<std::filesystem::path> default_bundle_path(uint64_t unix_seconds);

// The 10 most recently modified entries of `dir`, newest first; entries without a readable
// modification time are skipped and an unreadable folder counts as empty.
std::vector<std::filesystem::path> recent_crash_reports(const std::filesystem::path& dir);

// How much of the end of the log is read: far more than 200 lines of an ordinary log, and a
// bound on time, memory and bundle size whatever the log holds.
inline constexpr std::size_t LOG_BYTES_READ = 1024 * 1024;

// The log's last bytes as text: when the read began inside the file, the first, partial line is
// dropped (unless it is the only one); bytes that are not UTF-8 become U+FFFD, so one bad line
// never hides the rest.
std::string readable_log(std::string_view bytes, bool cut);

// The log without its transcript lines ("> " at the start), its last 200 lines only, each
// scrubbed, joined with line feeds; "<no log file found>" when there is no readable log text.
std::string log_tail(const std::optional<std::string>& log_text);

// Everything the bundle shows, gathered by the caller so the layout can be checked on its own.
struct BundleFacts {
    uint64_t unix_time = 0;
    std::string version;
    std::string git_sha;
    std::string device_tier;  // its own rendering, ending with a line feed
    std::string microphone;   // the permission's debug name
    bool accessibility_trusted = false;
    std::string settings;     // debug form, or "<could not load settings: ...>"
    std::string whisper_engine;  // the recogniser's engine switches in words
    bool upload_enabled = false;
    std::vector<std::filesystem::path> crash_reports;
    std::optional<std::string> log_text;
};

std::string render_bundle(const BundleFacts& facts);

}  // namespace diagnostics
