// The agent's platform-neutral parts: which settings apply at once after the settings window,
// and the update menu's states and threads, with the update operations faked.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/dictate/agent_settings.h"
#include "app/dictate/agent_updates.h"

namespace {

using namespace dictate;
using namespace std::chrono_literals;

// Each row starts from the default settings, applies its change and states which flags plan_reload
// must raise. The rows that raise the restart notice are the ones whose fields are held back in
// `expected` below.
TEST(AgentSettings, ReloadAppliesWhatItCanAndNamesTheRest) {
    const settings::Settings started;
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*change)(settings::Settings&);
        bool notice, hud, sound;
        // Empty means the update-check setting did not change. Otherwise it holds the new value,
        // so false says "turned off" and not "unchanged".
        std::optional<bool> checks;
    };
    const Case cases[] = {
        {"nothing", [](settings::Settings&) {}, false, false, false, std::nullopt},
        {"hud only", [](settings::Settings& s) { s.hud_enabled = false; }, false, true, false, std::nullopt},
        {"sounds only", [](settings::Settings& s) { s.sound_enabled = false; }, false, false, true, std::nullopt},
        {"update checks off", [](settings::Settings& s) { s.update_check_enabled = false; }, false, false, false, false},
        {"model", [](settings::Settings& s) { s.model = common::ModelArg::TinyEn; }, true, false, false, std::nullopt},
        {"hold key", [](settings::Settings& s) { s.hold_key = voice_live::HoldKey::RightControl; }, true, false, false,
         std::nullopt},
        {"hold key source", [](settings::Settings& s) { s.hold_key_source = common::HoldKeySource::Evdev; }, true,
         false, false, std::nullopt},
        {"transcribe while speaking", [](settings::Settings& s) { s.transcribe_while_speaking = true; }, true, false,
         false, std::nullopt},
        {"mode and paste", [](settings::Settings& s) {
             // These two raise no flag, so only the comparison of the applied settings with
             // `expected` shows that they took effect.
             s.mode = common::DictateMode::Toggle;
             s.insertion = settings::InsertionMode::ClipboardOnly;
         }, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Settings loaded = started;
        c.change(loaded);
        // The start settings are passed as the running ones too, as for a first reload, when
        // nothing has been changed since the launch.
        const SettingsReload r = plan_reload(started, started, loaded);
        EXPECT_EQ(r.restart_notice, c.notice);
        EXPECT_EQ(r.hud_changed, c.hud);
        EXPECT_EQ(r.sound_changed, c.sound);
        EXPECT_EQ(r.update_checks, c.checks);
        // What runs afterwards: everything loaded, except the hold key and model the agent armed with.
        settings::Settings expected = loaded;
        // In the model row `loaded` asks for TinyEn, but the applied settings must keep the model
        // from the start while the notice is raised. A new setting that needs a restart has to be
        // held back here as well.
        expected.hold_key = started.hold_key;
        expected.hold_key_source = started.hold_key_source;
        expected.model = started.model;
        expected.transcribe_while_speaking = started.transcribe_while_speaking;
        EXPECT_EQ(r.applied, expected);
    }
}

// The HUD is off in both `running` and `loaded`, so no change may be reported although the start
// had it on. The restart notice is judged the other way, against the start, and so it is raised
// here.
TEST(AgentSettings, ASecondReloadComparesWithWhatRunsNotWithTheStart) {
    settings::Settings started;
    settings::Settings running = started;
    running.hud_enabled = false;  // applied by an earlier reload
    settings::Settings loaded = running;
    loaded.model = common::ModelArg::TinyEn;  // the notice again: the model still differs from the start
    const SettingsReload r = plan_reload(started, running, loaded);
    EXPECT_FALSE(r.hud_changed);
    EXPECT_TRUE(r.restart_notice);
    EXPECT_EQ(r.applied.model, started.model);
}

// Keeps the update lines in the order they were shown, so a test can check the latest one or prove
// that no other was written.
struct RecordingUi : StatusUi {
    std::vector<std::string> update_texts;
    void set_state(StatusState) override {}
    void set_hold_key(const std::string&) override {}
    void set_armed(bool) override {}
    void set_update_text(const std::string& text) override { update_texts.push_back(text); }
    std::vector<MenuEvent> poll_events() override { return {}; }
};

// The address uses the reserved .invalid domain, which never resolves. The fake download takes
// only the version from the item.
update::AppcastItem release(const std::string& version) {
    update::AppcastItem item;
    item.version = version;
    item.url = "https://updates.invalid/quillet-" + version + ".zip";
    item.length = 10;
    return item;
}

// Fake update operations: each check and download blocks until the test lets it go (or it is
// cancelled), so the states in between can be looked at.
struct FakeUpdates {
    // Guards `calls`, which the threads of checks and downloads append to while the test's own
    // thread may add to it or read it.
    std::mutex mu;
    std::vector<std::string> calls;
    // Once opened, the gate stays open for later steps too, so a test must close it again before a
    // step it wants to see under way.
    std::atomic<bool> release_gate{false};
    update::UpdateState check_result = update::Available{release("2.0.0")};
    // Left as constructed, this stands for a successful install.
    quillet::Result<void> install_result;

    // Polls because the cancel flag comes from the caller with no signal to wait on. Release and
    // cancel end the wait alike, so a cancelled hook still returns its normal result.
    void wait_for_gate(const std::atomic<bool>& cancel) {
        while (!release_gate.load() && !cancel.load()) std::this_thread::sleep_for(1ms);
    }
    void record(std::string call) {
        std::lock_guard lock(mu);
        calls.push_back(std::move(call));
    }

    // The hooks keep a pointer to this object, so it must outlive the AgentUpdates that uses them.
    // The tests declare the fake first, which destroys it last.
    UpdateHooks hooks(std::optional<std::string> url) {
        UpdateHooks h;
        h.appcast_url = [url] { return url; };
        // Notes whether checking was enabled and returns no checker, so no background check can
        // add entries to `calls`.
        h.spawn_checker = [this](bool enabled, const std::shared_ptr<update::UpdateChannel>&) {
            record(std::string("checker ") + (enabled ? "on" : "off"));
            return std::optional<update::BackgroundChecker>();
        };
        // Recorded before the wait, so the call is listed even while the gate holds it.
        h.check = [this](const std::string& u, const std::atomic<bool>& cancel) {
            record("check " + u);
            wait_for_gate(cancel);
            return check_result;
        };
        // Sends one progress message before waiting. With the gate shut, the menu can therefore be
        // seen at 5 of 10 bytes before Ready is returned.
        h.download = [this](const update::AppcastItem& item, const std::shared_ptr<update::UpdateChannel>& channel,
                            const std::atomic<bool>& cancel) -> update::UpdateState {
            record("download " + item.version);
            channel->send(update::Downloading{5, 10});
            wait_for_gate(cancel);
            return update::Ready{"/updates/staged-" + item.version + "/Quillet Voice.app"};
        };
        h.install = [this](const std::filesystem::path& bundle) {
            record("install " + bundle.string());
            return install_result;
        };
        return h;
    }
};

// Drains until the update line shows `text` (or two seconds pass).
bool drain_until(AgentUpdates& updates, RecordingUi& ui, std::ostream& out, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Only the newest line is compared below, so a text replaced within the same drain would
        // be missed. That is why the fake holds its steps at the gate.
        updates.drain(ui, out);
        if (!ui.update_texts.empty() && ui.update_texts.back() == text) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// With no appcast address the line is already set by the constructor. A click shows it again and
// prints it, but starts nothing.
TEST(AgentUpdates, WithoutAnAppcastTheMenuSaysSo) {
    FakeUpdates fake;
    RecordingUi ui;
    std::ostringstream out, err;
    AgentUpdates updates(fake.hooks(std::nullopt), true, ui);
    EXPECT_EQ(ui.update_texts, std::vector<std::string>{"automatic updates are not configured in this build"});
    EXPECT_EQ(updates.check_for_updates(ui, out, err), AgentUpdates::Outcome::Continue);
    EXPECT_EQ(out.str(), "[automatic updates are not configured in this build]\n");
    EXPECT_EQ(ui.update_texts.back(), "automatic updates are not configured in this build");
    EXPECT_FALSE(updates.in_progress());
}

// One menu action drives the whole sequence: what a click does depends on the state the previous
// step left, so successive clicks check, download and install.
TEST(AgentUpdates, CheckThenDownloadThenInstall) {
    FakeUpdates fake;
    RecordingUi ui;
    std::ostringstream out, err;
    AgentUpdates updates(fake.hooks("https://updates.invalid/appcast.json"), true, ui);
    EXPECT_TRUE(ui.update_texts.empty());

    // A check: the line says so, a second click while it runs is refused.
    EXPECT_EQ(updates.check_for_updates(ui, out, err), AgentUpdates::Outcome::Continue);
    EXPECT_EQ(ui.update_texts.back(), "checking for updates...");
    EXPECT_TRUE(updates.in_progress());
    updates.check_for_updates(ui, out, err);
    EXPECT_EQ(out.str(), "[an update check or download is already in progress]\n");
    fake.release_gate = true;
    ASSERT_TRUE(drain_until(updates, ui, out, "update available: 2.0.0"));
    EXPECT_FALSE(updates.in_progress());
    EXPECT_NE(out.str().find("[update available: 2.0.0 -- click \"Check for Updates\u2026\" in the tray menu to "
                             "download it]\n"),
              std::string::npos);

    // The next click downloads what was found; progress keeps it "in progress" until Ready.
    fake.release_gate = false;
    // The gate has to be shut before this click. Left open, Ready could replace the progress line
    // before a drain shows it.
    updates.check_for_updates(ui, out, err);
    EXPECT_EQ(ui.update_texts.back(), "downloading update 2.0.0...");
    ASSERT_TRUE(drain_until(updates, ui, out, "downloading update (5/10 bytes)"));
    EXPECT_TRUE(updates.in_progress()) << ui.update_texts.back();
    fake.release_gate = true;
    ASSERT_TRUE(drain_until(updates, ui, out, "update ready -- relaunch to apply"));
    EXPECT_FALSE(updates.in_progress());

    // Installing a staged bundle that fails is reported and leaves the agent running...
    fake.install_result = quillet::fail(quillet::Error("replacing the bundle").caused_by("permission denied"));
    EXPECT_EQ(updates.check_for_updates(ui, out, err), AgentUpdates::Outcome::Continue);
    // The error stream gets the whole chain with its cause, while the menu line gets the outermost
    // message alone.
    EXPECT_EQ(err.str(), "[update install failed: replacing the bundle: permission denied]\n");
    EXPECT_EQ(ui.update_texts.back(), "update install failed: replacing the bundle");
    // ...one that works ends it.
    fake.install_result = {};
    // The failed attempt kept the staged bundle, so the same click tries it again. Hence the two
    // equal install entries in the list below.
    EXPECT_EQ(updates.check_for_updates(ui, out, err), AgentUpdates::Outcome::Quit);
    EXPECT_NE(out.str().find("[installing update -- quitting so the relaunch helper can finish]\n"), std::string::npos);

    // The checker entry comes first because it is made during construction. The click refused
    // during the check leaves no entry.
    std::lock_guard lock(fake.mu);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"checker on", "check https://updates.invalid/appcast.json",
                                                    "download 2.0.0",
                                                    "install /updates/staged-2.0.0/Quillet Voice.app",
                                                    "install /updates/staged-2.0.0/Quillet Voice.app"}));
}

// The gate stays shut, so only the cancel flag can end the check. The fake still returns an
// available update after that, and the drain must not show it.
TEST(AgentUpdates, StoppingCancelsACheckInFlightAndDropsItsResult) {
    FakeUpdates fake;
    RecordingUi ui;
    std::ostringstream out, err;
    AgentUpdates updates(fake.hooks("https://updates.invalid/appcast.json"), false, ui);
    updates.check_for_updates(ui, out, err);
    const auto started = std::chrono::steady_clock::now();
    updates.stop();  // returns only once the check's thread has ended
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    updates.drain(ui, out);
    EXPECT_EQ(ui.update_texts, std::vector<std::string>{"checking for updates..."});
    std::lock_guard lock(fake.mu);
    // Only the first entry is compared: it is made during construction, before the check's thread
    // exists.
    EXPECT_EQ(fake.calls.front(), "checker off");
}

}  // namespace
