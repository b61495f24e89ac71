/*
 * Starts the program at login through a desktop entry: enable writes the file, disable removes it
 * and is_enabled reads it back. Each of them asks entry_path anew and no state is kept, so the
 * file itself is the setting. The entry's text is complete before writing begins, so a program
 * path that cannot be quoted leaves an existing entry as it was.
 */
#include "app/settings/autostart.h"

#include <system_error>

#include "app/settings/key_value_file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "platform/text_file.h"

namespace autostart {
namespace fs = std::filesystem;

namespace {

constexpr const char* ENTRY_NAME = "quillet-voice.desktop";
// An entry is a dozen short lines; anything far larger is not worth reading to find one key.
constexpr std::uintmax_t MAX_ENTRY_BYTES = 64 * 1024;

quillet::Unexpected<quillet::Error> no_path() {
    return quillet::fail("no autostart folder: neither HOME nor an absolute XDG_CONFIG_HOME is set");
}

}  // namespace

std::optional<fs::path> entry_path() {
    // The override names the entry file itself, not its folder, and works even when no
    // configuration folder can be found.
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_AUTOSTART_PATH")) return *o;
    auto base = quillet::paths::config_home();
    if (!base) return std::nullopt;
    return *base / "autostart" / ENTRY_NAME;
}

quillet::Result<std::string> exec_argument(const fs::path& exe) {
    const std::string& text = exe.native();
    if (!exe.is_absolute()) return quillet::fail("not an absolute path: " + text);
    if (!quillet::utf8::is_valid(text)) return quillet::fail("the program's path is not UTF-8 text");
    // The quoting rule escapes these four inside double quotes; the string-value rule then
    // escapes every backslash once more, which is why the file shows two before each of them.
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would pass for
        // control characters without this cast.
        auto u = static_cast<unsigned char>(c);
        // A line break would end the Exec line and let the rest of the path be read as another
        // key.
        if (u < 0x20 || u == 0x7f) return quillet::fail("the program's path holds a control character");
        // In the file, a$b becomes a\\$b, a single backslash becomes four, and 50% becomes 50%%.
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        else if (c == '\\') out += "\\\\\\";
        else if (c == '%') out += '%';  // "%%" is a literal percent sign, not a field code
        out += c;
    }
    out += '"';
    return out;
}

quillet::Result<std::string> desktop_entry(const fs::path& exe) {
    auto exec = exec_argument(exe);
    if (!exec) return quillet::fail(exec.error());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillet Voice\n"
           "Comment=Push-to-talk dictation, recognised on this computer\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Hidden=true marks an entry as deleted although the file exists. Spaces around the key and value
// are ignored, but the spelling must match exactly, and a later Hidden=false does not undo a true.
bool hidden_in(std::string_view text) {
    bool in_entry_group = false;
    for (std::string_view line : settings::kv::split_lines(text)) {
        std::string_view t = quillet::utf8::trim(line);
        if (t.empty() || t.front() == '#') continue;
        if (t.front() == '[') {
            // Any other group header switches this off again, so a Hidden key in another group
            // does not count.
            in_entry_group = t == "[Desktop Entry]";
            continue;
        }
        if (!in_entry_group) continue;
        std::size_t eq = t.find('=');
        if (eq == std::string_view::npos) continue;
        if (quillet::utf8::trim(t.substr(0, eq)) == "Hidden" && quillet::utf8::trim(t.substr(eq + 1)) == "true") {
            return true;
        }
    }
    return false;
}

bool is_enabled() {
    auto path = entry_path();
    if (!path) return false;
    std::error_code ec;
    auto status = fs::status(*path, ec);
    if (ec || !fs::exists(status)) return false;
    auto size = fs::file_size(*path, ec);
    // From here on the file is known to exist, so when it cannot be examined it counts as enabled.
    // A file of exactly 65536 bytes is still read.
    if (ec || size > MAX_ENTRY_BYTES) return true;
    auto text = platform::read_file(*path);
    // A file that vanished since the status check means disabled; any other read error leaves it
    // enabled.
    if (!text) return !text.error().not_found;
    return !hidden_in(*text);
}

quillet::Result<void> enable(const fs::path& exe) {
    auto path = entry_path();
    if (!path) return no_path();
    auto entry = desktop_entry(exe);
    if (!entry) return quillet::fail(entry.error().context("cannot write an autostart entry"));
    auto written = platform::write_file(*path, *entry);
    if (!written) return quillet::fail(quillet::Error("writing " + path->string()).caused_by(written.error()));
    return {};
}

quillet::Result<void> disable() {
    auto path = entry_path();
    if (!path) return no_path();
    std::error_code ec;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    fs::remove(*path, ec);
    if (ec) return quillet::fail(quillet::Error("removing " + path->string()).caused_by(ec.message()));
    return {};
}

}  // namespace autostart
