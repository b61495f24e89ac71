// The three programs: quillet-voice delivers a key binding's `ptt WORD` itself, loading no more than
// the D-Bus client library, and becomes quillet-voice-cli for every other command line;
// quillet-voice-cli runs file-only commands without loading the desktop libraries, and becomes
// quillet-voice-desktop (found beside it) for everything else.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::quillet_binary;
using testing_support::run_process;

namespace {

std::string needed_libraries(const fs::path& program) {
    auto r = run_process({"/usr/bin/readelf", "-d", program.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

fs::path beside_quillet_binary(const char* name) { return fs::path(quillet_binary()).parent_path() / name; }

// quillet-voice and quillet-voice-cli (unless `with_cli` is false) copied alone into a fresh folder,
// with `desktop` (a shell script, or nothing) as the quillet-voice-desktop beside them.
struct LoneQuickProgram {
    testing_support::TempDir dir;
    fs::path program = dir / "quillet-voice";
    fs::path cli = dir / "quillet-voice-cli";
    fs::path desktop = dir / "quillet-voice-desktop";

    explicit LoneQuickProgram(const std::string& desktop_script, fs::perms desktop_mode = fs::perms::owner_all,
                              bool with_cli = true) {
        fs::copy_file(quillet_binary(), program);
        if (with_cli) fs::copy_file(beside_quillet_binary("quillet-voice-cli"), cli);
        if (desktop_script.empty()) return;
        testing_support::write_file(desktop, desktop_script);
        fs::permissions(desktop, desktop_mode);
    }

    testing_support::ProcessResult run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::ProcessOptions opts;
        opts.env["HOME"] = (dir / "home").string();
        opts.env["XDG_DATA_HOME"] = (dir / "data").string();
        opts.env["QUILLET_VOICE_CRASH_DIR"] = (dir / "crashes").string();
        return run_process(argv, opts);
    }
};

}  // namespace

// What each program loads is what makes the quick one quick; a handler that starts calling into
// the desktop from a file-only command would bring the libraries back without any other sign.
TEST(ProgramSplit, TheQuickProgramLoadsNoDesktopLibrary) {
    const std::string quick = needed_libraries(beside_quillet_binary("quillet-voice-cli"));
    const std::string desktop = needed_libraries(beside_quillet_binary("quillet-voice-desktop"));
    ASSERT_NE(quick.find("[libc.so.6]"), std::string::npos) << quick;
    ASSERT_NE(desktop.find("[libgtk-3.so.0]"), std::string::npos) << desktop;
    for (const char* lib : {"libgtk", "libgdk", "libX", "libxcb", "libatspi", "libportaudio", "libayatana",
                            "libappindicator", "libglib", "libgobject", "libgio", "libcairo", "libasound",
                            "libpulse"}) {
        EXPECT_EQ(quick.find(std::string("[") + lib), std::string::npos) << lib << " in\n" << quick;
    }
}

// A key binding starts quillet-voice on every press: each library it loads is time before dictation
// hears the press (libcurl's tree alone took tens of milliseconds).
TEST(ProgramSplit, TheProgramKeyBindingsRunLoadsOnlyTheBusLibraryAndTheRuntime) {
    const std::string front = needed_libraries(quillet_binary());
    ASSERT_NE(front.find("[libdbus-1.so.3]"), std::string::npos) << front;
    // The C++ runtime's libraries appear only where a sanitizer needs them shared.
    const std::vector<std::string> allowed{"libdbus-1.so.3", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2",
                                           "ld-linux-aarch64.so.1", "libstdc++.so.6", "libgcc_s.so.1", "libasan.so",
                                           "libubsan.so", "libtsan.so"};
    std::istringstream lines(front);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const std::string lib = line.substr(open + 17, line.find(']', open) - open - 17);
        bool ok = false;
        for (const auto& a : allowed) ok = ok || lib.rfind(a, 0) == 0;
        EXPECT_TRUE(ok) << lib << " in\n" << front;
    }
}

// Without quillet-voice-cli beside it, the binding's command still goes through (it needs nothing
// else); every other command says what is missing.
TEST(ProgramSplit, WithoutTheCliProgramOnlyTheBindingsCommandRuns) {
    std::string why;
    auto bus = testing_support::SessionBus::start(why);
    ASSERT_TRUE(bus) << why;
    LoneQuickProgram lone("", fs::perms::none, /*with_cli=*/false);
    testing_support::ProcessOptions opts;
    opts.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
    auto ptt = run_process({lone.program.string(), "ptt", "release"}, opts);
    EXPECT_EQ(ptt.exit_code, 1);
    EXPECT_EQ(ptt.err.rfind("Error: `ptt release` was not delivered: no quillet-voice dictation in this session is "
                            "listening for it.",
                            0),
              0u)
        << ptt.err;
    auto version = run_process({lone.program.string(), "--version"}, opts);
    EXPECT_EQ(version.exit_code, 1);
    EXPECT_EQ(version.out, "");
    EXPECT_EQ(version.err, "Error: cannot start " + lone.cli.string() + ": No such file or directory\n");
}

// The desktop program replaces the quick one in the same process, with the arguments unchanged.
TEST(ProgramSplit, OtherCommandsBecomeTheDesktopProgramInTheSameProcess) {
    LoneQuickProgram lone("#!/bin/sh\necho \"pid $$\"\nfor a in \"$@\"; do echo \"arg [$a]\"; done\nexit 7\n");
    testing_support::Process p({lone.program.string(), "--verbose", "command", "open  the door", "--apps", ""}, {});
    auto r = p.finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_EQ(r.out, "pid " + std::to_string(p.pid()) + "\narg [--verbose]\narg [command]\narg [open  the door]\narg [--apps]\narg []\n");

    auto agent = lone.run({});
    EXPECT_EQ(agent.out.rfind("pid ", 0), 0u) << agent.out;
    EXPECT_EQ(agent.out.find("arg"), std::string::npos) << agent.out;

    // File-only commands, help and usage errors never reach it.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"transcribe", (lone.dir / "missing.wav").string()}, {"models", "--path"}, {"--help"}, {"dictate", "--bogus"}}) {
        auto quick = lone.run(args);
        EXPECT_EQ(quick.out.find("pid "), std::string::npos) << args[0] << ": " << quick.out;
        EXPECT_NE(quick.exit_code, 7) << args[0];
    }
}

TEST(ProgramSplit, AMissingOrUnrunnableDesktopProgramIsAnError) {
    struct Case {
        const char* name;
        std::string script;
        fs::perms mode;
        const char* reason;
    };
    for (const Case& c : {Case{"missing", "", fs::perms::none, "No such file or directory"},
                          Case{"not executable", "#!/bin/sh\n", fs::perms::owner_read, "Permission denied"}}) {
        LoneQuickProgram lone(c.script, c.mode);
        auto r = lone.run({"device-tier"});
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_EQ(r.err, "Error: cannot start " + lone.desktop.string() + ": " + c.reason + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // What the quick program does itself still works.
        EXPECT_EQ(lone.run({"--version"}).exit_code, 0) << c.name;
    }
}

// A key binding runs `ptt` on every press, so the quick program delivers it itself; with nothing
// to deliver to it says why in plain words and exits with status 1.
TEST(ProgramSplit, PttIsAnsweredByTheQuickProgramEvenWithNothingListening) {
    std::string why;
    auto bus = testing_support::SessionBus::start(why);
    ASSERT_TRUE(bus) << why;
    LoneQuickProgram lone("#!/bin/sh\necho \"desktop ran\"\nexit 7\n");
    const std::string not_running =
        "Error: `ptt press` was not delivered: no quillet-voice dictation in this session is listening for it. "
        "Start `quillet-voice dictate` or the Quillet Voice app first (on an X11 desktop they listen for these "
        "commands only when started with --hold-key-source ptt or with that hold-key source chosen in the "
        "settings)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> bus_address;
        std::string err;
    };
    const Case cases[] = {
        {"nothing owns the name", {"ptt", "press"}, bus->address(), not_running},
        {"no session bus at all", {"ptt", "cancel"}, std::nullopt,
         "Error: `ptt cancel` was not delivered: there is no session bus to reach the running dictation through "
         "(DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist); run the command from "
         "inside your desktop session\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{lone.program.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing_support::ProcessOptions opts;
        opts.env["HOME"] = (lone.dir / "home").string();
        opts.env["DBUS_SESSION_BUS_ADDRESS"] = c.bus_address;
        opts.env["XDG_RUNTIME_DIR"] = (lone.dir / "runtime").string();
        auto r = run_process(argv, opts);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}
