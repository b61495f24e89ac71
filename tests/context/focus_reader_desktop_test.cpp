// The desktop's focus reader and the provider over it, against a real X server, window manager
// and accessibility bus started by the test harness, with the GTK test window in front.
#include <signal.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "context/focus_context_provider.h"
#include "context/insert_method.h"
#include "platform/focus_reader.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace voice_context {
namespace {

using namespace std::chrono_literals;
using testing_support::Desktop;
using testing_support::DesktopOptions;
using testing_support::Process;
using testing_support::ProcessOptions;

constexpr auto DEADLINE = 10s;

struct TestWindow {
    std::unique_ptr<Process> process;
    std::int64_t pid = 0;
};

// Starts the GTK test window and waits until it is mapped and focused.
TestWindow start_window(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testing_support::source_dir() + "/tests/harness/test_window.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opts;
    opts.env = std::move(env);
    TestWindow w;
    w.process = std::make_unique<Process>(argv, opts);
    // The first line carries the pid, so it must be complete before it is parsed below.
    EXPECT_TRUE(w.process->wait_for_stdout("\n", DEADLINE)) << "the test window did not start";
    std::istringstream ready(w.process->out());
    std::string word;
    unsigned long xid = 0;
    ready >> word >> xid >> w.pid;
    EXPECT_EQ(word, "ready");
    return w;
}

// Reads the active window until `done` holds or the deadline passes; the last read.
template <class Done>
platform::FrontmostRead frontmost_until(platform::FocusReader& reader, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    platform::FrontmostRead read = reader.read_frontmost();
    while (!done(read) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);  // polling interval of a condition wait, not a synchronisation
        read = reader.read_frontmost();
    }
    return read;
}

// An empty optional never equals a number, so a window that names no process does not match. Tests
// call this before they build a provider, to be sure that the provider looks at their window and
// not at an empty desktop.
platform::FrontmostRead frontmost_with_pid(platform::FocusReader& reader, std::int64_t pid) {
    return frontmost_until(reader, [&](const platform::FrontmostRead& r) { return r.app && r.app->pid == pid; });
}

// Asks the provider until it answers `want` or the deadline passes; the last answer.
SecureFieldStatus secure_status_until(ContextProvider& provider, SecureFieldStatus want) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    SecureFieldStatus got = provider.capture().wait_secure_field_status();
    while (got != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        got = provider.capture().wait_secure_field_status();
    }
    return got;
}

// Two variants are nested here: the coverage must be Unavailable, and its reason must be TimedOut.
// Any other failure gives false, so fresh_snapshot returns it at once instead of retrying.
bool timed_out(const ContextSnapshot& s) {
    const auto* u = std::get_if<Coverage::Unavailable>(&s.coverage.value);
    return u != nullptr && std::holds_alternative<UnavailableReason::TimedOut>(u->reason.value);
}

// A refreshed snapshot. The accessibility registry is started on demand by the first call to it,
// which can take longer than the read timeout on a fresh desktop, so timed-out reads are retried
// until the deadline.
ContextSnapshot fresh_snapshot(ContextProvider& provider) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    ContextSnapshot s;
    do {
        ContextCapture c = provider.capture();
        s = c.pending->receive().value_or(ContextSnapshot{});
    } while (timed_out(s) && std::chrono::steady_clock::now() < deadline);
    return s;
}

// The parenthesised texts are for failure output: they tell an available snapshot and a
// non-message reason apart from a real message, and no test expects them.
std::string coverage_message(const ContextSnapshot& s) {
    const auto* u = std::get_if<Coverage::Unavailable>(&s.coverage.value);
    if (u == nullptr) return "(available)";
    const auto* m = std::get_if<UnavailableReason::Message>(&u->reason.value);
    return m != nullptr ? m->text : "(not a message)";
}

TEST(FocusReaderDesktop, NamesAndClassifiesATerminalClassWindow) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    TestWindow w = start_window({"--wm-class", "kitty", "--title", "dictation target"});
    auto reader = platform::make_focus_reader();
    // The same facts are checked twice: here straight from the reader, and below through the
    // provider, which adds the classification. A failure in this half points to the reader.
    const auto read = frontmost_with_pid(*reader, w.pid);
    ASSERT_TRUE(read.app) << read.failure;
    EXPECT_EQ(read.app->app_class, "kitty");
    EXPECT_EQ(read.app->name, "dictation target");
    EXPECT_EQ(read.app->pid, w.pid);

    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(s.app_name, "dictation target");
    EXPECT_EQ(s.app_id, "kitty");
    EXPECT_EQ(s.pid, w.pid);
    EXPECT_EQ(s.app_kind, AppKind::Terminal);
}

TEST(FocusReaderDesktop, PlainClassIsOther) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    // No --wm-class is passed, so the window keeps the script's own class and title, which are the
    // values expected below.
    TestWindow w = start_window({});
    auto reader = platform::make_focus_reader();
    ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(s.app_id, "quillet-test-window");
    EXPECT_EQ(s.app_name, "quillet test window");
    EXPECT_EQ(s.app_kind, AppKind::Other);
}

TEST(FocusReaderDesktop, PasswordEntryIsSecureAndPlainEntryIsNot) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    TestWindow w = start_window({});
    auto reader = platform::make_focus_reader();
    ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
    auto provider = FocusContextProvider::for_desktop();

    w.process->send("focus password\n");
    // The window's line on stdout and its state on the accessibility bus travel separately, so the
    // acknowledgement alone does not prove that the provider can see the new focus. That is why
    // the status is polled afterwards.
    ASSERT_TRUE(w.process->wait_for_stdout("focus password", DEADLINE));
    EXPECT_EQ(secure_status_until(*provider, SecureFieldStatus::Secure), SecureFieldStatus::Secure);
    const ContextSnapshot secure = fresh_snapshot(*provider);
    // An ASSERT rather than an EXPECT, because the following lines dereference the optional.
    ASSERT_TRUE(secure.focused) << coverage_message(secure);
    EXPECT_EQ(secure.focused->role, (ElementRole{ElementRole::Kind::Field, ""}));
    EXPECT_TRUE(secure.focused->enabled);
    EXPECT_TRUE(secure.focused->settable);
    // The exact size depends on theme and font, so only a non-empty width is required.
    EXPECT_GT(secure.focused->bounds.width, 0);
    EXPECT_EQ(secure.coverage, (Coverage{Coverage::FocusedOnly{focused_only_note(platform::AccessibilityApi::AtSpi)}}));

    // The same provider is asked again after it has reported Secure, which shows that an earlier
    // password sighting does not stick once the application answers with a plain field.
    w.process->send("focus plain\n");
    ASSERT_TRUE(w.process->wait_for_stdout("focus plain", DEADLINE));
    EXPECT_EQ(secure_status_until(*provider, SecureFieldStatus::NotSecure), SecureFieldStatus::NotSecure);
}

// A stopped application answers no accessibility call: the refresh gives up at the read timeout,
// and only an earlier sighting of a password field may still answer for it.
TEST(FocusReaderDesktop, FrozenApplicationTimesOut) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    // Each round has its own window and provider, so the password sighting of the first round
    // cannot influence the second.
    for (const bool password : {true, false}) {
        SCOPED_TRACE(password ? "password entry seen before" : "plain entry seen before");
        TestWindow w = start_window({});
        auto reader = platform::make_focus_reader();
        ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
        auto provider = FocusContextProvider::for_desktop();
        const std::string name = password ? "password" : "plain";
        w.process->send("focus " + name + "\n");
        ASSERT_TRUE(w.process->wait_for_stdout("focus " + name, DEADLINE));
        const SecureFieldStatus seen = password ? SecureFieldStatus::Secure : SecureFieldStatus::NotSecure;
        // The provider must see the entry before the process is stopped, since afterwards there is
        // no answer to learn it from.
        ASSERT_EQ(secure_status_until(*provider, seen), seen);

        // SIGSTOP cannot be caught or ignored, and it leaves the process's connections open. Calls
        // to it therefore hang without an error, which is the case the read timeout exists for.
        ASSERT_EQ(::kill(static_cast<pid_t>(w.pid), SIGSTOP), 0);
        const auto start = std::chrono::steady_clock::now();
        ContextCapture c = provider->capture();
        // Taking a capture must not wait for the frozen application; only waiting on its result
        // may take time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
        // The two outcomes differ on purpose. A password seen before still counts as Secure, but a
        // plain entry seen before gives Unknown, since focus may have moved to a password field in
        // the meantime.
        EXPECT_EQ(std::move(c).wait_secure_field_status(),
                  password ? SecureFieldStatus::Secure : SecureFieldStatus::Unknown);
        // Measured from the same start, so the 2 s cover the capture and the wait together.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        // The timed-out snapshot is now the provider's latest.
        EXPECT_TRUE(timed_out(provider->capture().cached));
        ::kill(static_cast<pid_t>(w.pid), SIGCONT);
    }
}

// GTK 4 answers AT-SPI without the Collection interface, so the reader walks the active window.
TEST(FocusReaderDesktop, Gtk4PasswordEntryIsSecureAndPlainEntryIsNot) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    ProcessOptions opts;
    // Makes GTK use X11 even where a Wayland session is available; otherwise the window would not
    // exist on the X server that the reader asks.
    opts.env["GDK_BACKEND"] = "x11";
    Process window({"/usr/bin/python3", testing_support::source_dir() + "/tests/context/gtk4_window.py"}, opts);
    ASSERT_TRUE(window.wait_for_stdout("ready ", DEADLINE)) << "the GTK 4 window did not start";
    ASSERT_TRUE(window.wait_for_stdout("\n", DEADLINE));
    // For "ready 4242\n" the space is at index 5, so the substring starts at 6, and stoll stops at
    // the newline and gives 4242. The two waits above ensure that both the space and the complete
    // number are there.
    const std::int64_t pid = std::stoll(window.out().substr(window.out().find(' ') + 1));
    auto reader = platform::make_focus_reader();
    ASSERT_TRUE(frontmost_with_pid(*reader, pid).app);
    auto provider = FocusContextProvider::for_desktop();

    window.send("focus password\n");
    ASSERT_TRUE(window.wait_for_stdout("focus password", DEADLINE));
    EXPECT_EQ(secure_status_until(*provider, SecureFieldStatus::Secure), SecureFieldStatus::Secure);
    window.send("focus plain\n");
    ASSERT_TRUE(window.wait_for_stdout("focus plain", DEADLINE));
    EXPECT_EQ(secure_status_until(*provider, SecureFieldStatus::NotSecure), SecureFieldStatus::NotSecure);
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(s.app_id, "quillet-gtk4-window");
    ASSERT_TRUE(s.focused) << coverage_message(s);
    // Only the kind is compared here, while the GTK 3 style test above compares the whole role.
    EXPECT_EQ(s.focused->role.kind, ElementRole::Kind::Field);
}

TEST(FocusReaderDesktop, WindowWithoutAccessibilityIsUnknown) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    // NO_AT_BRIDGE keeps the toolkit from joining the accessibility bus. The bus itself still
    // runs, so this differs from the test with no bus.
    TestWindow w = start_window({}, {{"NO_AT_BRIDGE", "1"}});
    auto reader = platform::make_focus_reader();
    ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
    // A password entry really has the focus, so the Unknown expected below shows that a field
    // nobody can inspect is not reported as NotSecure.
    w.process->send("focus password\n");
    ASSERT_TRUE(w.process->wait_for_stdout("focus password", DEADLINE));
    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(coverage_message(s), no_focused_element_message(platform::AccessibilityApi::AtSpi));
    // The name comes from the X server, so it is present even though no focused element was found.
    EXPECT_EQ(s.app_name, "quillet test window");
    EXPECT_EQ(provider->capture().wait_secure_field_status(), SecureFieldStatus::Unknown);
}

TEST(FocusReaderDesktop, NoAccessibilityBusIsUnknown) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    TestWindow w = start_window({});
    auto reader = platform::make_focus_reader();
    // The window is started and seen in front before the environment changes, so the failure below
    // can only concern the bus.
    ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
    testing_support::TempDir nowhere;
    // The temporary directory is new and has no such socket, so connecting to this address fails
    // at once.
    const std::string bogus = "unix:path=" + (nowhere.path() / "no-bus").string();
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bogus);
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nowhere.path().string());
    // Passing nullptr removes the variable, so no direct address of the accessibility bus is left
    // to bypass the broken session bus. All three changes come before the provider is built and
    // are undone at the end of the test.
    testing_support::ScopedEnv a11y("AT_SPI_BUS_ADDRESS", nullptr);
    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    const std::string want = "no accessibility bus (AT-SPI): cannot connect to the D-Bus session bus: ";
    // Only the beginning is compared, because the text after the colon describes the underlying
    // connection error. If the message is shorter than want, substr returns all of it and the
    // comparison simply fails.
    EXPECT_EQ(coverage_message(s).substr(0, want.size()), want) << coverage_message(s);
    // The pid is an X window property, so it survives the loss of the bus.
    EXPECT_EQ(s.pid, w.pid);
    EXPECT_EQ(provider->capture().wait_secure_field_status(), SecureFieldStatus::Unknown);
}

// xterm takes no part in accessibility: whether it asks for a password is read from the tty its
// shell runs on.
TEST(FocusReaderDesktop, XtermPasswordPromptIsSecureAndAnOrdinaryReadIsNot) {
    const std::string xterm = "/usr/bin/xterm";
    if (!std::filesystem::exists(xterm)) {
        // In CI a missing xterm fails the test, so that the coverage cannot vanish unnoticed; on a
        // developer's machine it is only skipped.
        if (testing_support::in_ci()) FAIL() << "xterm is not installed (scripts/setup installs it)";
        GTEST_SKIP() << "xterm is not installed";
    }
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    struct Case { const char* name; const char* command; SecureFieldStatus want; TerminalPrompt prompt; };
    // Both commands block in read, which keeps the shell and the window alive while the provider
    // looks. They differ only in -s, which switches off the tty's echo, so echo alone decides
    // between Secure and NotSecure.
    const Case cases[] = {
        {"read -s: echo off, as a password prompt", "read -s answer", SecureFieldStatus::Secure,
         TerminalPrompt::Password},
        {"read: echo on", "read answer", SecureFieldStatus::NotSecure, TerminalPrompt::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // xterm takes everything after -e as the program to run and its arguments, so -e has to be
        // its last option.
        Process window({xterm, "-e", "/bin/bash", "-c", c.command}, ProcessOptions{});
        auto reader = platform::make_focus_reader();
        // xterm starts slowly on a busy machine; each wait below has its own generous deadline.
        ASSERT_TRUE(frontmost_with_pid(*reader, window.pid()).app) << "xterm did not come to the front";
        auto provider = FocusContextProvider::for_desktop();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // The loop repeats what secure_status_until does, but with 30 s instead of DEADLINE's 10
        // s, to leave time for the shell to start and reach its read.
        SecureFieldStatus got = provider->capture().wait_secure_field_status();
        while (got != c.want && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);  // polling interval of a condition wait
            got = provider->capture().wait_secure_field_status();
        }
        EXPECT_EQ(got, c.want);
        // The last wait has completed a refresh, so the cached snapshot is the one that the status
        // above came from.
        const ContextSnapshot s = provider->capture().cached;
        EXPECT_EQ(s.app_kind, AppKind::Terminal);
        EXPECT_EQ(s.terminal_prompt, c.prompt);
        // The insert method follows from the terminal, not from the prompt: both cases must give
        // Type.
        EXPECT_EQ(insert_method_for(s), InsertMethod::Type);
    }
}

// A bare X window: no WM_CLASS, no _NET_WM_PID, and a _NET_WM_NAME that is not UTF-8.
class RawWindow {
public:
    // After a failed connection the constructor returns early with no window, and ok() reports it.
    // Callers must check ok() before using the other methods.
    explicit RawWindow(const std::string& name_bytes) {
        c_ = xcb_connect(nullptr, nullptr);
        // xcb_connect reports failure through an error state on the connection and not by
        // returning null, so the state has to be asked for. Such a connection must still be
        // disconnected, which the destructor does.
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // The name is set before the map request, so the window already carries it when the window
        // manager first handles it.
        set_name(name_bytes);
        xcb_map_window(c_, window_);
        // xcb only queues requests; without the flush the window might not appear while the test
        // polls through a different connection.
        xcb_flush(c_);
    }
    // Asks the window manager to activate the window, as a pager would.
    void activate() {
        // Zero initialisation matters: the fields not set below are sent to the server too.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window_;
        ev.type = atom("_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 2;  // source: a pager
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // The message names this window but is sent to the root with the substructure masks,
        // because that is where a window manager listens for such requests.
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
    }
    void set_name(const std::string& bytes) {
        // The format is 8, so the length counts bytes. The bytes are sent unchecked under the type
        // UTF8_STRING, which is how the test can declare a name that is not valid UTF-8.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.data());
        xcb_flush(c_);
    }
    // Disconnecting also makes the server destroy the window, so it needs no separate request.
    ~RawWindow() {
        if (c_ != nullptr) xcb_disconnect(c_);
    }
    bool ok() const { return c_ != nullptr && !xcb_connection_has_error(c_); }

private:
    // Makes a round trip to the server for each call. The 0 means that the atom is created if it
    // does not exist yet, so XCB_ATOM_NONE comes back only when the request fails.
    xcb_atom_t atom(const char* n) {
        auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(n)), n);
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookie, nullptr);
        const xcb_atom_t a = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        // The reply is allocated by xcb and belongs to the caller; free accepts the null of a
        // failed request.
        std::free(r);
        return a;
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

TEST(FocusReaderDesktop, WindowWithoutClassAndWithBrokenNameGivesSaneValues) {
    std::unique_ptr<Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, DesktopOptions{});
    RawWindow raw("bad \xFF\xFE name\xC3");
    ASSERT_TRUE(raw.ok());
    auto reader = platform::make_focus_reader();
    // Each invalid byte becomes one U+FFFD, which is EF BF BD in UTF-8. FF and FE can never occur
    // in UTF-8, and the final C3 starts a sequence that has no second byte, so three replacements
    // are expected and the name is 18 bytes long.
    const std::string want_name = "bad \xEF\xBF\xBD\xEF\xBF\xBD name\xEF\xBF\xBD";
    // A bare window gets no focus on map from every window manager: ask for it while waiting.
    const auto read = frontmost_until(*reader, [&](const platform::FrontmostRead& r) {
        if (r.app && r.app->name == want_name) return true;
        // The condition has a side effect: every read that does not show the window sends another
        // activation request, so one that the window manager ignored is repeated about 20 ms
        // later.
        raw.activate();
        return false;
    });
    ASSERT_TRUE(read.app) << read.failure;
    EXPECT_EQ(read.app->name, want_name);
    // RawWindow sets no property but the name, so class, instance and pid must be absent rather
    // than empty strings or zero.
    EXPECT_FALSE(read.app->app_class);
    EXPECT_FALSE(read.app->app_instance);
    EXPECT_FALSE(read.app->pid);

    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(s.app_name, want_name);
    EXPECT_EQ(s.app_kind, AppKind::Other);
    EXPECT_FALSE(s.app_id);
    EXPECT_EQ(coverage_message(s),
              "the active window does not name its process (_NET_WM_PID), so its accessible application cannot be "
              "found");
    EXPECT_EQ(provider->capture().wait_secure_field_status(), SecureFieldStatus::Unknown);

    // A window may declare a name of any length: only its first 4 KiB are read.
    raw.set_name(std::string(1 << 20, 'n'));
    const auto huge = frontmost_until(*reader, [&](const platform::FrontmostRead& r) {
        // The old name may still be returned for a while. It has 18 bytes, so any longer name must
        // be the new one.
        return r.app && r.app->name && r.app->name->size() > want_name.size();
    });
    ASSERT_TRUE(huge.app && huge.app->name);
    EXPECT_EQ(*huge.app->name, std::string(4096, 'n'));
}

TEST(FocusReaderDesktop, DeadXServerIsAFailedReadNotAnExit) {
    std::unique_ptr<Desktop> desktop;
    // A lone display number, so that no other test's server answers on it once this one is gone.
    QUILLET_START_DESKTOP(desktop, DesktopOptions{.lone_display = true});
    TestWindow w = start_window({});
    auto reader = platform::make_focus_reader();
    // The reader has to succeed once while the server lives, so that it is then tested on losing a
    // server and not only on never finding one.
    ASSERT_TRUE(frontmost_with_pid(*reader, w.pid).app);
    // End this desktop's X server (by the process id the harness recorded).
    std::ifstream pids(desktop->dir() / "pids");
    pid_t xvfb = 0;
    for (std::string line; std::getline(pids, line);) {
        std::istringstream words(line);
        long pid = 0;
        std::string name;
        // Lines that do not parse as a number and a name are skipped.
        if (words >> pid >> name && name == "Xvfb") xvfb = static_cast<pid_t>(pid);
    }
    // This guard matters for the next line: kill with pid 0 would signal the test's own process
    // group.
    ASSERT_GT(xvfb, 0);
    ASSERT_EQ(::kill(xvfb, SIGKILL), 0);
    const std::string display = std::getenv("DISPLAY");
    // Built only after the server is gone, so it meets a dead display from the start, whereas the
    // reader was already working. Both must end with the same message.
    auto provider = FocusContextProvider::for_desktop();
    // The server's end may not show in the very first read, so this waits for a read without an
    // application.
    const auto read = frontmost_until(*reader, [](const platform::FrontmostRead& r) { return !r.app; });
    EXPECT_FALSE(read.app);
    EXPECT_EQ(read.failure, "cannot connect to the X display " + display);
    EXPECT_EQ(coverage_message(fresh_snapshot(*provider)), "cannot connect to the X display " + display);
}

TEST(FocusReaderNoDisplay, MissingDisplayIsAMessage) {
    // No desktop is started here. The variable is removed before the provider is built and
    // restored when the test ends.
    testing_support::ScopedEnv display("DISPLAY", nullptr);
    auto provider = FocusContextProvider::for_desktop();
    const ContextSnapshot s = fresh_snapshot(*provider);
    EXPECT_EQ(coverage_message(s), "DISPLAY is not set, so there is no X display to read");
    EXPECT_EQ(provider->capture().wait_secure_field_status(), SecureFieldStatus::Unknown);
}

}  // namespace
}  // namespace voice_context
