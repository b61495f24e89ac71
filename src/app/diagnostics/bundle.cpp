#include "app/diagnostics/bundle.h"

#include <algorithm>
#include <string_view>

#include "app/diagnostics/crash_hook.h"
#include "app/diagnostics/scrub.h"
#include "app/settings/key_value_file.h"
#include "base/paths.h"
#include "base/utf8.h"

namespace diagnostics {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t CRASH_REPORTS_SHOWN = 10;
constexpr std::size_t LOG_LINES_SHOWN = 200;
}  // namespace

std::optional<fs::path> log_path() {
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_LOG_PATH")) return *o;
    if (auto state = quillet::paths::state_dir()) return *state / "quillet-voice.log";
    return std::nullopt;
}

std::optional<fs::path> default_bundle_path(uint64_t unix_seconds) {
    const auto crashes = crash_dir();
    if (!crashes) return std::nullopt;
    // A bare folder name as the crash folder has the current folder as its parent, not /tmp.
    fs::path parent = crashes->parent_path();
    if (parent.empty()) parent = ".";
    return parent / ("quillet-voice-diagnostics-" + std::to_string(unix_seconds) + ".txt");
}

std::vector<fs::path> recent_crash_reports(const fs::path& dir) {
    struct Entry {
        fs::file_time_type mtime;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        auto t = fs::last_write_time(it->path(), tec);
        if (tec) continue;
        entries.push_back({t, it->path()});
    }
    // Equal times are ordered by name so that the listing does not depend on directory order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.path < b.path;
    });
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < entries.size() && i < CRASH_REPORTS_SHOWN; ++i) out.push_back(entries[i].path);
    return out;
}

std::string readable_log(std::string_view bytes, bool cut) {
    if (cut) {
        const std::size_t nl = bytes.find('\n');
        if (nl != std::string_view::npos && nl + 1 < bytes.size()) bytes.remove_prefix(nl + 1);
    }
    if (quillet::utf8::is_valid(bytes)) return std::string(bytes);
    return quillet::utf8::encode(quillet::utf8::decode(bytes));
}

std::string log_tail(const std::optional<std::string>& log_text) {
    if (!log_text) return "<no log file found>";
    // Transcript report lines carry dictated words; they are left out entirely rather than
    // trusted to the scrubber.
    std::vector<std::string_view> kept;
    for (std::string_view line : settings::kv::split_lines(*log_text)) {
        if (line.substr(0, 2) != "> ") kept.push_back(line);
    }
    std::size_t first = kept.size() > LOG_LINES_SHOWN ? kept.size() - LOG_LINES_SHOWN : 0;
    // Each line is scrubbed on its own: the scrubber cuts words at spaces only, so over the
    // joined text an address at the end of one line would swallow the line feed and the first
    // word of the next, and an unbalanced quotation mark would blank out every later line.
    std::string out;
    for (std::size_t i = first; i < kept.size(); ++i) {
        if (i > first) out += '\n';
        out += scrub_sensitive(kept[i]);
    }
    return out;
}

std::string render_bundle(const BundleFacts& f) {
    auto yes_no = [](bool b) { return b ? "true" : "false"; };
    std::string t = "=== Quillet Voice Diagnostic Bundle ===\n";
    t += "generated_unix_time: " + std::to_string(f.unix_time) + "\n";
    t += "version: " + f.version + "\n";
    t += "git_sha: " + f.git_sha + "\n";
    t += f.device_tier;
    t += "\n--- permissions ---\n";
    t += "microphone: " + f.microphone + "\n";
    t += std::string("accessibility_trusted: ") + yes_no(f.accessibility_trusted) + "\n";
    t += "\n--- settings ---\n";
    t += f.settings + "\n";
    t += "whisper_engine: " + f.whisper_engine + "\n";
    t += "\n--- diagnostics ---\n";
    t += std::string("upload_enabled: ") + yes_no(f.upload_enabled) + "\n";
    t += "\n--- recent crash reports ---\n";
    if (f.crash_reports.empty()) t += "<none>\n";
    for (const auto& p : f.crash_reports) t += p.string() + "\n";
    t += "\n--- log tail (transcript lines excluded, remainder scrubbed) ---\n";
    t += log_tail(f.log_text) + "\n";
    return t;
}

}  // namespace diagnostics
