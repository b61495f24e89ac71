/*
 * Brings up a desktop for tests by running a shell harness, and takes it down again when the
 * object is destroyed. The harness leaves its variables in env.list, which start reads into a map
 * and applies to the test process. play hands the same map to the player it launches.
 */
#include "support/desktop.h"

#include <cstdlib>
#include <sstream>

#include "support/process.h"

namespace testing_support {

namespace {

std::string harness_script() { return source_dir() + "/tests/harness/desktop.sh"; }

}  // namespace

// Any non-empty value counts, so CI=0 is true as well.
bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

std::unique_ptr<Desktop> Desktop::start(const DesktopOptions& options, std::string& why) {
    std::unique_ptr<Desktop> desktop(new Desktop());
    std::vector<std::string> argv = {"/bin/bash", harness_script(), "up", desktop->dir().string()};
    if (!options.x) argv.push_back("--no-x");
    if (!options.window_manager) argv.push_back("--no-wm");
    if (options.tray) argv.push_back("--tray");
    if (options.mic) argv.push_back("--mic");
    // portal_shortcuts has an effect only when portal is set too.
    if (options.portal) argv.push_back(options.portal_shortcuts ? "--portal" : "--portal-without-shortcuts");
    if (options.lone_display) argv.push_back("--lone-display");
    if (options.gnome_wayland) argv.push_back("--gnome-wayland");
    ProcessOptions opts;
    opts.timeout = std::chrono::seconds(60);
    const auto result = run_process(argv, opts);
    desktop->up_ = true;  // even a failed start may have recorded processes to end
    if (result.exit_code != 0) {
        why = "the desktop harness did not start: " + result.err;
        // Dropping the object here runs the destructor, which calls the harness with "down"
        // because up_ is already set.
        return nullptr;
    }
    std::istringstream lines(read_file(desktop->dir() / "env.list"));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so A=b=c stores "b=c" under A; a line without one is
        // skipped.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        desktop->env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [name, value] : desktop->env_) desktop->scoped_.push_back(std::make_unique<ScopedEnv>(name, value));
    // Our processes must not hide from the accessibility bus, whatever the caller's environment.
    desktop->scoped_.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", nullptr));
    // The X11 backends are what these tests drive, whatever desktop the tests were started from.
    desktop->scoped_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
    return desktop;
}

Desktop::~Desktop() {
    // The scoped variables go first, before the harness is told to end the desktop.
    scoped_.clear();
    if (up_) run_process({"/bin/bash", harness_script(), "down", dir().string()});
}

// Sets why only on failure; after success it keeps whatever the caller had in it.
bool Desktop::play(const std::filesystem::path& wav, std::string& why) const {
    ProcessOptions opts;
    for (const auto& [name, value] : env_) opts.env[name] = value;
    opts.timeout = std::chrono::seconds(30);
    const auto result = run_process({"/usr/bin/paplay", "-d", "vmic", wav.string()}, opts);
    if (result.exit_code != 0) why = "paplay failed: " + result.err;
    return result.exit_code == 0;
}

}  // namespace testing_support
