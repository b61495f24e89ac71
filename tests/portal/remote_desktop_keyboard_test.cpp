// Keys through the RemoteDesktop portal: the real portal service forwards our keys to the
// scripted desktop backend, which records exactly what a desktop would receive; the backend also
// plays the user's consent dialog and the desktop ending the session.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/portal/remote_desktop_keyboard.h"
#include "support/desktop.h"
#include "support/main_context.h"
#include "support/portal_backend.h"

namespace {

using namespace std::chrono_literals;
using platform::PasteChord;
using platform::portal::RemoteDesktopKeyboard;
using testing_support::PortalBackend;
using testing_support::pump_until;
using Consent = RemoteDesktopKeyboard::Consent;
using Lines = std::vector<std::string>;

// Generous: CI runs these on two busy cores.
constexpr auto WAIT = 30s;

class RemoteDesktopKeys : public ::testing::Test {
protected:
    void start(bool consent) {
        testing_support::DesktopOptions options;
        options.window_manager = false;
        options.portal = true;
        QUILLET_START_DESKTOP(desktop_, options);
        backend_ = std::make_unique<PortalBackend>();
        ASSERT_TRUE(backend_->connected()) << backend_->why();
        backend_->set_consent(consent);
        auto keyboard = platform::portal::open_remote_desktop_keyboard();
        ASSERT_TRUE(keyboard) << keyboard.error().chain();
        keyboard_ = std::move(*keyboard);
        ASSERT_TRUE(pump_until(WAIT, [&] { return keyboard_->consent() != Consent::Asking; }));
    }

    // The keys the desktop received, once there are `count` of them (or the deadline passed).
    Lines keys(std::size_t count) {
        Lines got;
        pump_until(WAIT, [&] {
            got = backend_->calls_starting("Key");
            return got.size() >= count;
        });
        return got;
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    std::unique_ptr<PortalBackend> backend_;
    std::shared_ptr<RemoteDesktopKeyboard> keyboard_;
};

TEST_F(RemoteDesktopKeys, PasteChordsAndTypedTextArriveAsExactlyTheirKeysAfterOneConsent) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_EQ(keyboard_->consent(), Consent::Given);
    ASSERT_TRUE(keyboard_->paste(PasteChord::ControlV));
    ASSERT_TRUE(keyboard_->paste(PasteChord::ControlShiftV));
    // Latin-1, a line break, and characters keyboard maps name by their traditional keysyms.
    auto typed = keyboard_->type_text("Hé\r\n€ω\t");
    ASSERT_TRUE(typed) << typed.error().chain();
    EXPECT_EQ(typed->characters, 6u);
    const Lines want = {
        "Keycode 42 1", "Keycode 42 0",  // the Shift tap that wakes the desktop's virtual keyboard
        "Keycode 29 1", "Keycode 47 1", "Keycode 47 0", "Keycode 29 0",                                  // Ctrl+V
        "Keycode 29 1", "Keycode 42 1", "Keycode 47 1", "Keycode 47 0", "Keycode 42 0", "Keycode 29 0",  // +Shift
        "Keysym 0x48 1", "Keysym 0x48 0", "Keysym 0xe9 1", "Keysym 0xe9 0",            // H é
        "Keysym 0xff0d 1", "Keysym 0xff0d 0",                                          // Return
        "Keysym 0x20ac 1", "Keysym 0x20ac 0", "Keysym 0x7f9 1", "Keysym 0x7f9 0",      // EuroSign Greek_omega
        "Keysym 0xff09 1", "Keysym 0xff09 0",                                          // Tab
    };
    EXPECT_EQ(keys(want.size()), want);
    EXPECT_EQ(backend_->calls_starting("SelectDevices"), Lines{"SelectDevices 1"}) << "the keyboard alone";
    EXPECT_EQ(backend_->calls_starting("Start"), Lines{"Start granted"}) << "one consent for every key";
}

TEST_F(RemoteDesktopKeys, RefusedConsentIsAnErrorForEveryInsertionAndIsNotAskedAgain) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_EQ(keyboard_->consent(), Consent::Refused);
    const std::string why =
        "the desktop does not allow keys to be sent: the request to send keys was refused in its remote-desktop "
        "dialog";
    auto pasted = keyboard_->paste(PasteChord::ControlV);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().chain(), why);
    auto typed = keyboard_->type_text("hello");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().chain(), why);
    // Anything asked again would show up here by now: the paste above was sent after the refusal.
    EXPECT_TRUE(pump_until(WAIT, [&] { return backend_->open_sessions("RemoteDesktop") == 0; }));
    EXPECT_EQ(backend_->calls_starting("Start"), Lines{"Start refused"});
    EXPECT_EQ(backend_->calls_starting("Key"), Lines{});
}

TEST_F(RemoteDesktopKeys, SessionEndedByTheDesktopIsStartedAgainAndKeysGoToTheNewOne) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(keyboard_->paste(PasteChord::ControlV));
    ASSERT_EQ(keys(2 + 4).size(), 6u);
    backend_->close_sessions("RemoteDesktop");
    ASSERT_TRUE(pump_until(WAIT, [&] {
        return backend_->calls_starting("Start").size() == 2 && keyboard_->consent() == Consent::Given;
    }));
    EXPECT_EQ(backend_->open_sessions("RemoteDesktop"), 1u);
    ASSERT_TRUE(keyboard_->paste(PasteChord::ControlV));
    EXPECT_EQ(keys(12).size(), 12u) << "a Shift tap and the chord in each session";

    // Revoked for good: the desktop ends the session and refuses the new one.
    backend_->set_consent(false);
    backend_->close_sessions("RemoteDesktop");
    ASSERT_TRUE(pump_until(WAIT, [&] { return keyboard_->consent() == Consent::Refused; }));
    auto pasted = keyboard_->paste(PasteChord::ControlV);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().chain(),
              "the desktop does not allow keys to be sent: the request to send keys was refused in its "
              "remote-desktop dialog");
    EXPECT_EQ(backend_->calls_starting("Start"), (Lines{"Start granted", "Start granted", "Start refused"}));
}

}  // namespace

namespace {

// "Ask again" on the keyboard a dictating program holds: the refusal is forgotten (also by the
// other processes of the program, which read it from the runtime folder), a new session asks the
// desktop, and keys go once it is given.
TEST_F(RemoteDesktopKeys, AskingAgainAfterARefusalOpensANewSessionAndKeysGoOnceGiven) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_EQ(keyboard_->consent(), Consent::Refused);
    const auto refused = std::filesystem::path(desktop_->env().at("XDG_RUNTIME_DIR")) / "quillet" /
                         "remote-desktop-refused";
    EXPECT_TRUE(std::filesystem::exists(refused));

    backend_->set_consent(true);
    keyboard_->ask_again();
    ASSERT_TRUE(pump_until(WAIT, [&] { return keyboard_->consent() == Consent::Given; }));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_EQ(backend_->calls_starting("Start"), (Lines{"Start refused", "Start granted"}));
    ASSERT_TRUE(keyboard_->paste(PasteChord::ControlV));
    EXPECT_EQ(keys(6).size(), 6u) << "the Shift tap of the new session and the chord";
}

}  // namespace
