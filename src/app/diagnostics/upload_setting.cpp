/*
 * Keeps one yes-or-no choice in a small text file. Saving and reading resolve the same path on
 * each call, so a changed environment override takes effect at once, and nothing is cached. Saving
 * reports its failures to the caller, while reading turns every failure into "off".
 */
#include "app/diagnostics/upload_setting.h"

#include "app/settings/key_value_file.h"
#include "base/paths.h"
#include "base/utf8.h"

namespace diagnostics {
namespace kv = settings::kv;

std::optional<std::filesystem::path> setting_path() {
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH")) return *o;
    if (auto config = quillet::paths::config_dir()) return *config / "diagnostics.txt";
    return std::nullopt;
}

quillet::Result<void> save_setting(bool enabled) {
    const auto where = setting_path();
    if (!where) return quillet::fail("no configuration folder for the diagnostics setting");
    const std::filesystem::path& path = *where;
    auto written = kv::write_text_file(path, enabled ? "upload_enabled = true\n" : "upload_enabled = false\n");
    if (!written) return quillet::fail(quillet::Error("writing " + path.string()).caused_by(written.error()));
    return {};
}

bool upload_enabled_in(std::string_view text) {
    constexpr std::string_view KEY = "upload_enabled";
    for (std::string_view line : kv::split_lines(text)) {
        std::string_view t = quillet::utf8::trim(line);
        // Only the start of the line is compared. A line such as "upload_enabled = yes" matches
        // but decides nothing, so the search goes on to the lines below it.
        if (t.substr(0, KEY.size()) != KEY) continue;
        t.remove_prefix(KEY.size());
        while (!t.empty() && (t.front() == '=' || t.front() == ' ')) t.remove_prefix(1);
        t = quillet::utf8::trim(t);
        if (t == "true") return true;
        if (t == "false") return false;
    }
    return false;
}

bool is_upload_enabled() {
    const auto path = setting_path();
    if (!path) return false;
    auto text = kv::read_text_file(*path);
    // Two checks: the read itself may fail, or succeed without yielding any text.
    if (!text || !*text) return false;
    return upload_enabled_in(**text);
}

}  // namespace diagnostics
