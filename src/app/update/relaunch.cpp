#include "app/update/relaunch.h"

#include "app/update/update_locations.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "platform/text_file.h"

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr const char* SHELL_PROGRAM = "/bin/sh";

// Paths become text for the script; bytes that are not UTF-8 are replaced rather than passed
// through, so the script is always valid text.
std::string path_text(const fs::path& p) { return quillet::utf8::encode(quillet::utf8::decode(p.native())); }

}  // namespace

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string default_relaunch_cmd(const fs::path& installed_bundle, const fs::path& exe_in_bundle) {
    // exec: the helper shell becomes the new program instead of lingering as its parent.
    return "exec " + shell_quote(path_text(installed_bundle / exe_in_bundle));
}

std::string build_relaunch_script(std::uint32_t pid, const fs::path& installed_bundle, const fs::path& staged_bundle,
                                  std::string_view relaunch_cmd) {
    const std::string lines[] = {
        "#!/bin/sh",
        "set -u",
        "PID=" + std::to_string(pid),
        "INSTALLED=" + shell_quote(path_text(installed_bundle)),
        "STAGED=" + shell_quote(path_text(staged_bundle)),
        "BACKUP=\"$INSTALLED.update-backup\"",
        "",
        "tries=0",
        "while kill -0 \"$PID\" 2>/dev/null; do",
        "  sleep 1",
        "  tries=$((tries + 1))",
        "  if [ \"$tries\" -ge 120 ]; then",
        "    exit 1",
        "  fi",
        "done",
        "",
        "rm -rf \"$BACKUP\"",
        "if ! mv \"$INSTALLED\" \"$BACKUP\"; then",
        "  exit 1",
        "fi",
        "if ! mv \"$STAGED\" \"$INSTALLED\"; then",
        "  mv \"$BACKUP\" \"$INSTALLED\"",
        "  exit 1",
        "fi",
        // No quarantine attribute exists on Linux, so there is nothing to strip here.
        "rm -rf \"$BACKUP\"",
        std::string(relaunch_cmd),
    };
    std::string script;
    for (const auto& line : lines) script += line + "\n";
    return script;
}

UpdateResult<platform::Child> spawn_relaunch_helper(const std::string& script, const fs::path& path) {
    // Written whole or not at all: a half-written script must never be what /bin/sh runs.
    if (auto written = platform::replace_file(path, script, platform::FileAccess::Private); !written)
        return quillet::Unexpected(UpdateError::io("cannot write " + path.string() + ": " + written.error()));
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return quillet::Unexpected(UpdateError::io("setting the mode of " + path.string() + ": " + ec.message()));
    auto child = platform::Child::spawn_detached(SHELL_PROGRAM, {path.string()});
    if (!child) return quillet::Unexpected(UpdateError::io("starting " + std::string(SHELL_PROGRAM) + " " + path.string() +
                                                           ": " + child.error().display()));
    return std::move(*child);
}

quillet::Result<void> install_staged_update_and_relaunch(const fs::path& staged_bundle) {
    auto installed = current_bundle_root();
    if (!installed) return quillet::fail("not running from inside an installed .app bundle -- nothing to swap");

    // The new bundle is started the way this one was: the same executable path inside it.
    fs::path exe_in_bundle = "Contents/MacOS/quillet-voice";
    if (auto exe = platform::current_exe()) exe_in_bundle = exe->lexically_relative(*installed);
    const std::string script = build_relaunch_script(platform::process_id(), *installed,
                                                     staged_bundle, default_relaunch_cmd(*installed, exe_in_bundle));

    auto dir = default_updates_dir();
    if (!dir) return quillet::fail("could not determine the updates directory");
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return quillet::fail(UpdateError::io("creating " + dir->string() + ": " + ec.message()).display());

    auto helper = spawn_relaunch_helper(script, *dir / "relaunch.sh");
    if (!helper) return quillet::fail(helper.error().display());
    helper->release();
    return {};
}

}  // namespace update
