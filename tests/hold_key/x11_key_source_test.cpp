// The X11 key source against a real X server (the desktop harness): keys are injected with XTEST
// exactly as a keyboard would press them, and the tap must report exactly the hold events of the
// state machine, while the focused window still receives every key.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "live/hold_key_tap.h"
#include "platform/main_loop.h"
#include "platform/paste_keystroke.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Xlib's macros (None, Bool, Status) would break gtest's headers, so it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace voice_live;
using namespace std::chrono_literals;

const std::string PRESSED = "Pressed", RELEASED = "Released", TAP_DISABLED = "TapDisabled",
                  JOINED = "Cancelled(\"another modifier joined while the hold key was down\")",
                  KEY = "Cancelled(\"another key was pressed while the hold key was down\")",
                  MID = "Cancelled(\"the input tap was disabled mid-utterance\")";

const char* TAP_CREATION =
    "could not create the input event tap. This is the expected failure when no X display with XInput 2.2 "
    "can be reached: run quillet-voice inside the X session (DISPLAY set, for example DISPLAY=:0) on an X "
    "server that offers XInput 2.2, then re-run.";

// Presses keys through XTEST on its own connection, the way the test's keyboard would.
class Injector {
public:
    Injector() : dpy_(XOpenDisplay(nullptr)) {}
    ~Injector() { close(); }
    bool ok() const { return dpy_ != nullptr; }
    void close() {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }

    KeyCode code(KeySym sym) {
        KeyCode kc = XKeysymToKeycode(dpy_, sym);
        // The source reads the key's first symbol; the test keys must be exactly that.
        EXPECT_NE(kc, 0) << XKeysymToString(sym);
        EXPECT_EQ(XkbKeycodeToKeysym(dpy_, kc, 0, 0), sym) << XKeysymToString(sym);
        return kc;
    }
    void down(KeySym sym) { fake(code(sym), true); }
    void up(KeySym sym) { fake(code(sym), false); }
    void tap(KeySym sym) {
        down(sym);
        up(sym);
    }
    // Lets the server auto-repeat a key that does not repeat by default (modifiers).
    // Whether the server has the key down now.
    bool is_down(KeySym sym) {
        char keys[32] = {};
        XQueryKeymap(dpy_, keys);
        KeyCode kc = code(sym);
        return keys[kc / 8] & (1 << (kc % 8));
    }
    void enable_repeat(KeySym sym) {
        XKeyboardControl c{};
        c.key = code(sym);
        c.auto_repeat_mode = AutoRepeatModeOn;
        XChangeKeyboardControl(dpy_, KBKey | KBAutoRepeatMode, &c);
        XSync(dpy_, False);
    }

private:
    void fake(KeyCode kc, bool press) {
        XTestFakeKeyEvent(dpy_, kc, press ? True : False, CurrentTime);
        XSync(dpy_, False);  // the server has the key before the next step
    }
    Display* dpy_;
};

// Runs the main loop in 1/60 s slices, as the dictation loop does, until `n` events arrived.
std::vector<std::string> wait_for_events(HoldKeyTap& tap, std::size_t n, std::chrono::milliseconds timeout) {
    std::vector<std::string> got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
        platform::run_main_loop_slice(std::chrono::microseconds(16'667));
        for (const auto& e : tap.drain()) got.push_back(debug_string(e));
    }
    return got;
}

struct KeyStep {
    bool press;
    KeySym sym;
};
KeyStep dn(KeySym s) { return {true, s}; }
KeyStep up(KeySym s) { return {false, s}; }
// More key events than the source handles in one dispatch.
std::vector<KeyStep> many_letters() {
    std::vector<KeyStep> out;
    for (int i = 0; i < 300; ++i) {
        out.push_back(dn(XK_k));
        out.push_back(up(XK_k));
    }
    return out;
}

TEST(X11KeySource, RealKeySequencesGiveExactlyTheHoldEvents) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false}));
    Injector keys;
    ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");

    struct Case {
        const char* name;
        HoldKey key;
        KeySym hold;  // pressed and released once after the case: its events mark the end
        std::vector<KeyStep> steps;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"left Option", HoldKey::LeftOption, XK_Alt_L, {dn(XK_Alt_L), up(XK_Alt_L)}, {PRESSED, RELEASED}},
        {"left Option, Shift joins", HoldKey::LeftOption, XK_Alt_L,
         {dn(XK_Alt_L), dn(XK_Shift_L), up(XK_Shift_L), up(XK_Alt_L)}, {PRESSED, JOINED}},
        {"left Option, a letter during the hold", HoldKey::LeftOption, XK_Alt_L,
         {dn(XK_Alt_L), dn(XK_a), up(XK_a), up(XK_Alt_L)}, {PRESSED, KEY}},
        {"left Option, right Option joins", HoldKey::LeftOption, XK_Alt_L,
         {dn(XK_Alt_L), dn(XK_Alt_R), up(XK_Alt_R), up(XK_Alt_L)}, {PRESSED, JOINED}},
        {"left Option, right Option alone", HoldKey::LeftOption, XK_Alt_L, {dn(XK_Alt_R), up(XK_Alt_R)}, {}},
        {"left Option, letters while up", HoldKey::LeftOption, XK_Alt_L, {dn(XK_b), up(XK_b), dn(XK_Return),
         up(XK_Return)}, {}},
        {"a flood of letters while up, then a hold", HoldKey::LeftOption, XK_Alt_L, many_letters(), {}},
        {"right Option", HoldKey::RightOption, XK_Alt_R, {dn(XK_Alt_R), up(XK_Alt_R)}, {PRESSED, RELEASED}},
        {"right Option as ISO_Level3_Shift", HoldKey::RightOption, XK_Alt_R,
         {dn(XK_ISO_Level3_Shift), up(XK_ISO_Level3_Shift)}, {PRESSED, RELEASED}},
        {"right Option, Control joins", HoldKey::RightOption, XK_Alt_R,
         {dn(XK_Alt_R), dn(XK_Control_L), up(XK_Control_L), up(XK_Alt_R)}, {PRESSED, JOINED}},
        {"either Option interleaved", HoldKey::EitherOption, XK_Alt_L,
         {dn(XK_Alt_L), dn(XK_Alt_R), up(XK_Alt_L), up(XK_Alt_R)}, {PRESSED, RELEASED}},
        {"either Option, Shift joins", HoldKey::EitherOption, XK_Alt_R,
         {dn(XK_Alt_R), dn(XK_Shift_R), up(XK_Shift_R), up(XK_Alt_R)}, {PRESSED, JOINED}},
        {"right Command", HoldKey::RightCommand, XK_Super_R, {dn(XK_Super_R), up(XK_Super_R)}, {PRESSED, RELEASED}},
        {"right Command, left Command alone", HoldKey::RightCommand, XK_Super_R, {dn(XK_Super_L), up(XK_Super_L)},
         {}},
        {"right Command with left Command held", HoldKey::RightCommand, XK_Super_R,
         {dn(XK_Super_L), dn(XK_Super_R), up(XK_Super_L), up(XK_Super_R)}, {PRESSED, JOINED}},
        {"left Control", HoldKey::LeftControl, XK_Control_L, {dn(XK_Control_L), up(XK_Control_L)},
         {PRESSED, RELEASED}},
        {"left Control, a letter during the hold", HoldKey::LeftControl, XK_Control_L,
         {dn(XK_Control_L), dn(XK_v), up(XK_v), up(XK_Control_L)}, {PRESSED, KEY}},
        {"left Control, right Control alone", HoldKey::LeftControl, XK_Control_L,
         {dn(XK_Control_R), up(XK_Control_R)}, {}},
        {"right Control", HoldKey::RightControl, XK_Control_R, {dn(XK_Control_R), up(XK_Control_R)},
         {PRESSED, RELEASED}},
        {"right Control, Shift held first and released during the hold", HoldKey::RightControl, XK_Control_R,
         {dn(XK_Shift_L), dn(XK_Control_R), up(XK_Shift_L), up(XK_Control_R)}, {PRESSED, JOINED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tap = HoldKeyTap::install(c.key, platform::make_system_key_source());
        ASSERT_TRUE(tap) << tap.error().chain();
        for (const auto& s : c.steps) {
            if (s.press) keys.down(s.sym);
            else keys.up(s.sym);
        }
        keys.tap(c.hold);
        std::vector<std::string> want = c.want;
        want.push_back(PRESSED);
        want.push_back(RELEASED);
        EXPECT_EQ(wait_for_events(*tap, want.size(), 5s), want);
        EXPECT_TRUE(tap->drain().empty());
    }
}

TEST(X11KeySource, AutoRepeatOfTheHeldKeyGivesOnePressed) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false}));
    Injector keys;
    ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    keys.enable_repeat(XK_Alt_L);
    auto tap = HoldKeyTap::install(HoldKey::LeftOption, platform::make_system_key_source());
    ASSERT_TRUE(tap) << tap.error().chain();
    // Repeated presses without a release are what a repeating key sends.
    keys.down(XK_Alt_L);
    keys.down(XK_Alt_L);
    keys.down(XK_Alt_L);
    keys.up(XK_Alt_L);
    keys.tap(XK_Alt_L);
    EXPECT_EQ(wait_for_events(*tap, 4, 5s), (std::vector<std::string>{PRESSED, RELEASED, PRESSED, RELEASED}));

    // Re-arming a live source selects the events again and changes nothing else.
    auto again = tap->rearm();
    ASSERT_TRUE(again) << again.error().chain();
    keys.down(XK_Alt_L);
    keys.tap(XK_q);
    keys.up(XK_Alt_L);
    EXPECT_EQ(wait_for_events(*tap, 2, 5s), (std::vector<std::string>{PRESSED, KEY}));
}

TEST(X11KeySource, FnIsRefusedNamingTheKeysThatWork) {
    // Refused before any connection is made, with or without a display.
    auto tap = HoldKeyTap::install(HoldKey::Fn, platform::make_system_key_source());
    ASSERT_FALSE(tap);
    EXPECT_EQ(tap.error().chain(),
              "the Fn key (--hold-key fn) is not visible to X11, so it cannot be the hold key; choose one "
              "of: left-option, right-option, either-option, right-command, left-control, right-control");
}

TEST(X11KeySource, NoDisplayIsTheTapCreationFailure) {
    testing_support::TempDir dir;
    for (const std::string& display : {std::string(":"), std::string("unix:/nonexistent/") + "x"}) {
        testing_support::ScopedEnv env("DISPLAY", display);
        auto tap = HoldKeyTap::install(HoldKey::LeftOption, platform::make_system_key_source());
        ASSERT_FALSE(tap);
        EXPECT_EQ(tap.error().chain(), TAP_CREATION);
    }
    testing_support::ScopedEnv unset("DISPLAY", nullptr);
    auto tap = HoldKeyTap::install(HoldKey::LeftOption, platform::make_system_key_source());
    ASSERT_FALSE(tap);
    EXPECT_EQ(tap.error().chain(), TAP_CREATION);
}

TEST(X11KeySource, KeysStillReachTheFocusedEntryUnchanged) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, testing_support::DesktopOptions{});
    testing_support::Process window({"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"},
                                    testing_support::ProcessOptions{});
    ASSERT_TRUE(window.wait_for_stdout("ready ", 20s)) << window.out();
    Injector keys;
    ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    auto tap = HoldKeyTap::install(HoldKey::LeftOption, platform::make_system_key_source());
    ASSERT_TRUE(tap) << tap.error().chain();

    // A hold, then typing: the tap sees everything, the entry gets everything.
    keys.tap(XK_Alt_L);
    for (KeySym s : {XK_h, XK_e, XK_l, XK_l, XK_o}) keys.tap(s);
    keys.down(XK_Shift_L);
    keys.tap(XK_w);
    keys.up(XK_Shift_L);
    keys.down(XK_Alt_L);  // a hold cancelled by a modifier joining; the chord still types
    keys.down(XK_Shift_L);
    keys.up(XK_Alt_L);
    keys.tap(XK_z);
    keys.up(XK_Shift_L);
    EXPECT_EQ(wait_for_events(*tap, 4, 5s), (std::vector<std::string>{PRESSED, RELEASED, PRESSED, JOINED}));

    ASSERT_TRUE(window.wait_for_stdout("changed plain \"helloWZ\"", 10s)) << window.out();
    window.send("text plain\n");
    ASSERT_TRUE(window.wait_for_stdout("text plain \"helloWZ\"\n", 10s)) << window.out();
    window.send("quit\n");
    window.finish(10000ms);
}

// Our own paste chord comes back to the tap as raw events from the same XTEST device as the test's
// keys. With left Control as the hold key it must not look like a press of the hold key, nor split
// a hold the user already began for the next utterance.
TEST(X11KeySource, OurOwnPasteChordLeavesTheHoldKeyAlone) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false}));
    Injector keys;
    ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    auto paste = platform::open_system_paste_keystroke();
    ASSERT_TRUE(paste) << paste.error().chain();
    auto tap = HoldKeyTap::install(HoldKey::LeftControl, platform::make_system_key_source());
    ASSERT_TRUE(tap) << tap.error().chain();
    auto paste_both = [&] {
        for (auto chord : {platform::PasteChord::ControlV, platform::PasteChord::ControlShiftV}) {
            auto pasted = (*paste)->paste(chord);
            ASSERT_TRUE(pasted) << pasted.error().chain();
        }
    };

    // Pasted while nothing is held: no hold at all. The next hold is the marker that everything
    // before it has been seen.
    paste_both();
    keys.tap(XK_Control_L);
    EXPECT_EQ(wait_for_events(*tap, 2, 5s), (std::vector<std::string>{PRESSED, RELEASED}));

    // Pasted while the hold key is down: the hold goes on, Control is still down on the server,
    // and releasing it ends the hold (the tap's flags still had it held).
    keys.down(XK_Control_L);
    ASSERT_EQ(wait_for_events(*tap, 1, 5s), (std::vector<std::string>{PRESSED}));
    paste_both();
    EXPECT_TRUE(keys.is_down(XK_Control_L));
    keys.up(XK_Control_L);
    EXPECT_EQ(wait_for_events(*tap, 1, 5s), (std::vector<std::string>{RELEASED}));

    // The user's own keys from the same device right after a paste still count.
    keys.down(XK_Control_L);
    paste_both();
    keys.tap(XK_a);
    keys.up(XK_Control_L);
    keys.tap(XK_Control_L);
    EXPECT_EQ(wait_for_events(*tap, 4, 5s), (std::vector<std::string>{PRESSED, KEY, PRESSED, RELEASED}));
    EXPECT_TRUE(tap->drain().empty());
}

// Ends the X server under the tap: the tap reports the loss as TapDisabled (cancelling a hold in
// progress), re-arming reports the server's absence, and the process carries on.
TEST(X11KeySource, DeadServerGivesTapDisabledNotAnExit) {
    std::unique_ptr<testing_support::Desktop> desktop;
    // A lone display number, so that no other test's server answers on it once this one is gone.
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.window_manager = false, .lone_display = true}));
    auto tap = HoldKeyTap::install(HoldKey::LeftOption, platform::make_system_key_source());
    ASSERT_TRUE(tap) << tap.error().chain();
    {
        Injector keys;
        ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
        keys.down(XK_Alt_L);
        ASSERT_EQ(wait_for_events(*tap, 1, 5s), (std::vector<std::string>{PRESSED}));
    }  // the injector's connection is closed before the server goes

    pid_t xvfb = 0;
    std::ifstream pids(desktop->dir() / "pids");
    for (std::string pid, name; pids >> pid >> name;)
        if (name == "Xvfb") xvfb = static_cast<pid_t>(std::stol(pid));
    ASSERT_GT(xvfb, 0);
    ASSERT_EQ(kill(xvfb, SIGKILL), 0);

    EXPECT_EQ(wait_for_events(*tap, 2, 10s), (std::vector<std::string>{MID, TAP_DISABLED}));
    auto again = tap->rearm();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().chain(), TAP_CREATION);
    // Still alive, and the loop still runs with the source gone.
    platform::run_main_loop_slice(std::chrono::microseconds(16'667));
    EXPECT_TRUE(tap->drain().empty());

    // A server comes back: re-arming connects to it and the hold key works again. (A new display
    // number: the killed server's may stay reserved while its process is unreaped.)
    testing_support::Process server({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten",
                                     "tcp", "-terminate"},
                                    testing_support::ProcessOptions{});
    ASSERT_TRUE(server.wait_for_stdout("\n", 20s)) << "Xvfb did not start";
    testing_support::ScopedEnv display("DISPLAY", ":" + server.out().substr(0, server.out().find('\n')));
    again = tap->rearm();
    ASSERT_TRUE(again) << again.error().chain();
    Injector keys;
    ASSERT_TRUE(keys.ok()) << "cannot open DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    keys.tap(XK_Alt_L);
    EXPECT_EQ(wait_for_events(*tap, 2, 5s), (std::vector<std::string>{PRESSED, RELEASED}));
    keys.close();
    { HoldKeyTap dropped = std::move(*tap); }
    // With its last client gone the server ends by itself (-terminate), cleaning up after itself.
    EXPECT_EQ(server.finish(20s).exit_code, 0);
}

}  // namespace
