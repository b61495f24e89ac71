// The wizard's entry point around the window: where it may run, and the counter it keeps.
#include <gtest/gtest.h>

#include <thread>

#include "app/handlers.h"
#include "app/onboarding/onboarding_window.h"
#include "base/thread.h"
#include "support/process.h"
#include "support/temp_dir.h"

using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

TEST(OnboardingWindow, RefusesToOpenOffTheMainThread) {
    ScopedEnv display("DISPLAY", nullptr);  // nothing may be shown even if the check were missing
    // Written by the other thread and read only after join, so it needs no lock. If the call did
    // not fail it stays empty, and the comparison below fails.
    std::optional<std::string> error;
    quillet::spawn_thread([&] {
        auto r = onboarding::open_onboarding_window();
        if (!r) error = r.error().chain();
    }).join();
    EXPECT_EQ(error, "the onboarding wizard must be opened from the main thread");
}

TEST(OnboardingWindow, ANormalCloseAddsOneToWelcomeCompleted) {
    struct Case {
        const char* name;
        std::optional<std::string> present;
        std::string want_line;
        std::string kept;  // a part of the old file that must survive
    };
    // The count goes up by one on its own line while the neighbouring lines stay: 4 becomes 5
    // between the comment and the extra key. At 4294967295 it stays put, because one more would
    // wrap to 0 and lose the history.
    const Case cases[] = {
        {"no file yet", std::nullopt, "welcome.completed = 1\n",
         "# quillet-voice onboarding funnel counters -- local only, no telemetry backend.\n"},
        {"counted before", "# mine\nwelcome.completed = 4\nextra = 1\n", "welcome.completed = 5\n",
         "# mine\nwelcome.completed = 5\nextra = 1\n"},
        {"at the largest value", "welcome.completed = 4294967295\n", "welcome.completed = 4294967295\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "config/onboarding.txt";
        ScopedEnv path("QUILLET_VOICE_ONBOARDING_PATH", file.string());
        // With no earlier text even the config folder is absent, so the call has to create both
        // the folder and the file.
        if (c.present) write_file(file, *c.present);
        // Nothing is returned here, so the outcome has to be read back from the file.
        onboarding::record_completed_run();
        const std::string text = read_file(file);
        EXPECT_NE(text.find(c.want_line), std::string::npos) << text;
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    }
}

TEST(OnboardingWindow, CounterFailuresAreIgnored) {
    TempDir dir;
    {
        // Nowhere to keep the file: nothing is written, nothing fails.
        ScopedEnv path("QUILLET_VOICE_ONBOARDING_PATH", nullptr);
        // The home and XDG folders have to go as well as the override, or a path could still be
        // formed and a real file written.
        testing_support::ScopedNoHome home;
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        onboarding::record_completed_run();
    }
    {
        // A folder where the file should be: unreadable as a file, left alone.
        const auto folder = dir / "onboarding.txt";
        // The inner folder makes the target non-empty, so the check below also notices if the
        // contents were cleared and the folder made anew.
        std::filesystem::create_directories(folder / "inside");
        ScopedEnv path("QUILLET_VOICE_ONBOARDING_PATH", folder.string());
        onboarding::record_completed_run();
        EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    }
}

TEST(OnboardingWindow, WithoutADisplayTheCommandFailsAndCountsNothing) {
    TempDir dir;
    testing_support::ProcessOptions opts;
    // The program runs as a child with its own environment. Home and the XDG folders lead into the
    // temporary folder, so the user's own settings stay untouched. The override is removed so that
    // a counter file would land under XDG_CONFIG_HOME, which is where the last check looks.
    opts.env = {{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"HOME", dir.path().string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"XDG_DATA_HOME", (dir / "data").string()},
                {"XDG_STATE_HOME", (dir / "state").string()},
                {"QUILLET_VOICE_ONBOARDING_PATH", std::nullopt},
                {"QUILLET_WHISPER_MODEL_DIR", (dir / "models").string()}};
    auto r = testing_support::run_process({testing_support::quillet_binary(), "onboarding"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: could not open the onboarding window: cannot open the X display (is DISPLAY set?)\n");
    // A window that never opened is not a completed run, so not even a file of zeros may appear.
    EXPECT_FALSE(std::filesystem::exists(dir / "config/quillet/onboarding.txt"));
}
