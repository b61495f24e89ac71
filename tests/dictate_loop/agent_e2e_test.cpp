// The desktop agent (quillet-voice with no arguments) as a user meets it: started from a launcher
// (standard output is not a terminal, so it logs to its file), living in the tray of a virtual
// desktop with a tray host, dictating into a GTK entry, and driven through its tray menu over
// dbusmenu as a panel would.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "insertion/x_clients.h"
#include "make_test_model.h"
#include "support/desktop.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/text_count.h"
#include "support/temp_dir.h"
#include "tray/tray_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::run_process;
using namespace tray_test;

using testing_support::count;

class AgentE2e : public ::testing::Test {
protected:
    void start_desktop(bool tray) {
        QUILLET_START_DESKTOP(desktop_, (testing_support::DesktopOptions{.tray = tray, .mic = true}));
        dir_ = desktop_->dir();
        fs::create_directories(dir_ / "models");
        make_test_model::Script script;
        script.tokens = make_test_model::tokens_from_sentence("please call me tomorrow.");
        script.min_file_bytes = 72000000;  // inside the catalogue's size range for tiny.en
        ASSERT_TRUE(make_test_model::write_model(dir_ / "models" / "ggml-tiny.en.bin", make_test_model::small_shape(),
                                                 script));
        // Onboarding wants base.en on disk; the agent here runs tiny.en, so a file of the right
        // size is enough for the check (it is never loaded).
        { std::ofstream(dir_ / "models" / "ggml-base.en.bin"); }
        fs::resize_file(dir_ / "models" / "ggml-base.en.bin", 147964211);
        testing_support::write_file(dir_ / "settings.txt", "# mine\nmodel = tiny.en\n");
        testing_support::write_file(dir_ / "onboarding.txt", "welcome.completed = 1\n");

        const auto raw = dir_ / "raw.wav";
        speech_ = dir_ / "speech.wav";
        ASSERT_EQ(run_process({"/usr/bin/espeak-ng", "-w", raw.string(), "please call me tomorrow"}).exit_code, 0);
        ASSERT_EQ(run_process({"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", speech_.string(), "pad", "0.1",
                               "0.1"})
                      .exit_code,
                  0);
    }

    ProcessOptions options() const {
        ProcessOptions opts;
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = (dir_ / "models").string();
        opts.env["QUILLET_VOICE_DICTIONARY_PATH"] = (dir_ / "dictionary.txt").string();
        opts.env["QUILLET_VOICE_SETTINGS_PATH"] = (dir_ / "settings.txt").string();
        opts.env["QUILLET_VOICE_ONBOARDING_PATH"] = (dir_ / "onboarding.txt").string();
        opts.env["QUILLET_VOICE_LOG_PATH"] = log_path().string();
        opts.env["QUILLET_MODEL_BASE_URL"] = std::nullopt;
        opts.env["QUILLET_UPDATE_APPCAST_URL"] = std::nullopt;
        opts.timeout = std::chrono::seconds(300);
        return opts;
    }

    fs::path log_path() const { return dir_ / "agent.log"; }
    std::string log() const { return fs::exists(log_path()) ? testing_support::read_file(log_path()) : ""; }

    // Waits for `needle` in the agent's log; false (after the deadline) when it never came.
    bool wait_for_log(const std::string& needle, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (log().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(50ms);  // polling a condition against a deadline
        }
        return true;
    }

    std::unique_ptr<Process> start_window() {
        auto window = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/test_window.py"},
            ProcessOptions{});
        EXPECT_TRUE(window->wait_for_stdout("ready", 30s)) << window->out();
        window->send("focus plain\n");
        EXPECT_TRUE(window->wait_for_stdout("focus plain", 10s)) << window->out();
        return window;
    }

    // Holds left Alt while the speech plays into the virtual microphone, then releases it.
    void speak(insertion_test::KeyRecorder& keys) {
        keys.fake_key("Alt_L", true);
        std::string why;
        ASSERT_TRUE(desktop_->play(speech_, why)) << why;
        keys.fake_key("Alt_L", false);
    }

    std::unique_ptr<testing_support::Desktop> desktop_;
    fs::path dir_;
    fs::path speech_;
};

constexpr const char* READY_LINE = "menu-bar agent ready -- hold left Alt to talk (Ptt mode), auto-paste ON\n";
constexpr const char* REPORT = "> [4 words, 24 chars]\n";

TEST_F(AgentE2e, DictatesFromTheTrayAndObeysItsMenu) {
    start_desktop(true);
    // An appcast offering a newer release whose payload is not there: the check at start finds
    // it, the menu's download then fails.
    testing_support::HttpsServer server(dir_);
    server.add_file("appcast.json", R"({"items":[{"version":"99.0.0","url":")" + server.base_url() +
                                         R"(/missing.zip","signature":")" + std::string(128, 'a') +
                                         R"(","length":10}]})");
    auto opts = options();
    opts.env["QUILLET_UPDATE_APPCAST_URL"] = server.base_url() + "/appcast.json";
    opts.env["CURL_CA_BUNDLE"] = server.cert_file().string();

    auto window = start_window();
    Process agent({testing_support::quillet_binary()}, opts);
    ASSERT_TRUE(wait_for_log(READY_LINE, 60s)) << log() << agent.out();

    Panel panel;
    ASSERT_TRUE(panel.connected());
    const Item item = find_item(panel);
    ASSERT_FALSE(item.path.empty());
    const std::string menu = panel.string_property(item.service, item.path, ITEM_IFACE, "Menu");
    auto rows = [&] { return shown(read_menu(panel, item, menu)); };
    EXPECT_TRUE(pump_until(30s, [&] {
        auto r = rows();
        return r.size() == 11 && r[7] == "Update: update available: 99.0.0 (disabled)";
    })) << testing::PrintToString(rows());
    const auto at_start = rows();
    ASSERT_EQ(at_start.size(), 11u);
    EXPECT_EQ(at_start[0], "Status: Idle (disabled)");
    EXPECT_EQ(at_start[1], "Hold key: left Alt (disabled)");
    EXPECT_EQ(at_start[3], "Dictation Armed [x]");
    EXPECT_TRUE(wait_for_log(
        "[update available: 99.0.0 -- click \"Check for Updates…\" in the tray menu to download it]\n", 10s))
        << log();

    // Hold, speak, release: the words land in the focused entry; the log has only their counts.
    insertion_test::KeyRecorder keys;
    speak(keys);
    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    EXPECT_TRUE(wait_for_log(REPORT, 30s)) << log();

    // Paused from the menu, the hold key does nothing; armed again, it works again.
    auto click = [&](const std::string& title) {
        const int id = id_of(read_menu(panel, item, menu), title);
        panel.call(item.service, menu, MENU_IFACE, "Event",
                   g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    };
    click("Dictation Armed [x]");
    EXPECT_TRUE(pump_until(10s, [&] { return rows()[3] == "Dictation Armed [ ]"; })) << testing::PrintToString(rows());
    speak(keys);
    click("Dictation Armed [ ]");
    EXPECT_TRUE(pump_until(10s, [&] { return rows()[3] == "Dictation Armed [x]"; }));
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    EXPECT_TRUE(wait_for_log("[nothing heard", 30s)) << log();
    EXPECT_EQ(count(log(), REPORT), 1u) << "nothing was recorded while paused: " << log();

    // Check for Updates… downloads the release found, which is missing on the server.
    click("Check for Updates…");
    EXPECT_TRUE(pump_until(30s, [&] { return rows()[7].rfind("Update: update check failed: ", 0) == 0; }))
        << testing::PrintToString(rows());

    // The settings window stays open while the agent goes on: a hold still dictates. What the
    // window saved applies once it closes: in toggle mode a tap starts and the next tap ends.
    click("Settings…");
    const std::vector<std::string> atspi{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/atspi_ui.py",
                                         "--pid", std::to_string(agent.pid()), "--timeout", "60"};
    auto ui = [&](std::vector<std::string> command) {
        std::vector<std::string> argv = atspi;
        argv.insert(argv.end(), command.begin(), command.end());
        return run_process(argv);
    };
    auto settings_shown = ui({"wait", "push button", "Done"});
    ASSERT_EQ(settings_shown.exit_code, 0) << settings_shown.out << settings_shown.err << log();
    auto refocus = [&] {
        window->send("clear plain\n");
        ASSERT_TRUE(window->wait_for_stdout("cleared plain", 10s)) << window->out();
        window->send("focus plain\n");
        ASSERT_TRUE(window->wait_for_stdout("focus plain", 10s)) << window->out();
    };
    refocus();
    speak(keys);
    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out() << log();
    EXPECT_TRUE(pump_until(30s, [&] { return count(log(), REPORT) == 2; })) << log();
    auto chosen = ui({"choose", "Mode:", "Toggle"});
    EXPECT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
    auto done = ui({"click", "Done"});
    EXPECT_EQ(done.exit_code, 0) << done.out << done.err;
    refocus();
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    std::string why;
    ASSERT_TRUE(desktop_->play(speech_, why)) << why;
    keys.fake_key("Alt_L", true);
    keys.fake_key("Alt_L", false);
    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out() << log();
    EXPECT_TRUE(pump_until(30s, [&] { return count(log(), REPORT) == 3; })) << log();

    // Quit ends the agent normally.
    click("Quit");
    auto result = agent.finish(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string text = log();
    EXPECT_NE(text.find("\n=== quillet-voice agent starting ===\nlog: " + log_path().string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Please call"), std::string::npos) << "no transcript text in the log: " << text;
    EXPECT_EQ(text.find("menu bar unavailable"), std::string::npos) << text;
}

// The model is still downloading, slowly: the tray menu answers meanwhile, and a termination
// signal ends the agent at once, the download given up and its partial file removed.
TEST_F(AgentE2e, DuringASlowModelDownloadTheTrayAnswersAndASignalEndsTheAgent) {
    start_desktop(true);
    fs::remove(dir_ / "models" / "ggml-tiny.en.bin");
    testing_support::HttpsServer server(dir_);
    server.add_file("ggml-tiny.en.bin", std::string(200000, 'x'));
    // A plausible length, then silence: the download stays in flight until the agent gives it up.
    server.set_route("/ggml-tiny.en.bin", {.length = 75000000, .stall_after = 100000});
    auto opts = options();
    opts.env["QUILLET_MODEL_BASE_URL"] = server.base_url();
    opts.env["CURL_CA_BUNDLE"] = server.cert_file().string();

    Process agent({testing_support::quillet_binary()}, opts);
    auto partial_present = [&] {
        for (const auto& name : testing_support::files_in(dir_ / "models"))
            if (name.ends_with(".partial")) return true;
        return false;
    };
    ASSERT_TRUE(pump_until(60s, partial_present)) << "the download never started: " << log();
    EXPECT_TRUE(wait_for_log("model ggml-tiny.en.bin not cached -- downloading now (one-time)...", 10s)) << log();

    Panel panel;
    ASSERT_TRUE(panel.connected());
    const Item item = find_item(panel);
    ASSERT_FALSE(item.path.empty());
    const std::string menu = panel.string_property(item.service, item.path, ITEM_IFACE, "Menu");
    auto rows = [&] { return shown(read_menu(panel, item, menu)); };
    ASSERT_TRUE(pump_until(30s, [&] { return rows().size() == 11; })) << testing::PrintToString(rows());
    const int id = id_of(read_menu(panel, item, menu), "Dictation Armed [x]");
    panel.call(item.service, menu, MENU_IFACE, "Event",
               g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    EXPECT_TRUE(pump_until(10s, [&] { return rows()[3] == "Dictation Armed [ ]"; })) << testing::PrintToString(rows());
    EXPECT_TRUE(partial_present()) << "still downloading";

    ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
    auto result = agent.finish(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, SIGTERM);
    EXPECT_EQ(log().find("[the dictation worker is still busy"), std::string::npos)
        << "the worker gave the download up instead of being left behind: " << log();
    EXPECT_FALSE(partial_present());
}

// A first start on a desktop without a tray host and, at first, without a microphone: the
// wizard shows (the microphone is missing); quitting it counts the run; the agent carries on
// without a tray, waits for the microphone instead of refusing, arms itself once it appears and
// dictates. A termination signal ends it after the same orderly shut-down as Quit.
TEST_F(AgentE2e, WizardThenPermissionWaitThenDictationWithoutATray) {
    start_desktop(false);
    // The agent's sound server address names a socket that appears only later, which is how the
    // microphone "arrives" while it waits.
    const std::string real_socket = desktop_->env().at("PULSE_SERVER").substr(std::string("unix:").size());
    const fs::path later = dir_ / "later.sock";
    auto opts = options();
    opts.env["PULSE_SERVER"] = "unix:" + later.string();

    auto window = start_window();
    Process agent({testing_support::quillet_binary()}, opts);
    const std::vector<std::string> atspi{"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/atspi_ui.py",
                                         "--pid", std::to_string(agent.pid()), "--timeout", "60"};
    auto ui = [&](std::vector<std::string> command) {
        std::vector<std::string> argv = atspi;
        argv.insert(argv.end(), command.begin(), command.end());
        return run_process(argv);
    };
    auto shown = ui({"wait", "push button", "Quit"});
    ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err << log();
    auto quit = ui({"click", "Quit"});
    ASSERT_EQ(quit.exit_code, 0) << quit.out << quit.err;

    ASSERT_TRUE(wait_for_log("waiting for permissions.", 60s)) << log();
    EXPECT_NE(log().find("[menu bar unavailable: cannot show the tray item: no tray host on this desktop session: "
                         "nothing owns org.kde.StatusNotifierWatcher on the session bus -- continuing without one]\n"),
              std::string::npos)
        << log();
    EXPECT_NE(testing_support::read_file(dir_ / "onboarding.txt").find("welcome.completed = 2"), std::string::npos)
        << testing_support::read_file(dir_ / "onboarding.txt");

    fs::create_symlink(real_socket, later);
    ASSERT_TRUE(wait_for_log("permissions granted -- arming dictation.\n", 30s)) << log();
    ASSERT_TRUE(wait_for_log(READY_LINE, 60s)) << log();

    insertion_test::KeyRecorder keys;
    speak(keys);
    EXPECT_TRUE(window->wait_for_stdout("changed plain \"Please call me tomorrow.\"", 60s)) << window->out();
    EXPECT_TRUE(wait_for_log(REPORT, 30s)) << log();

    ::kill(agent.pid(), SIGTERM);
    auto result = agent.finish(20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, SIGTERM);
    EXPECT_EQ(log().find("Please call"), std::string::npos) << log();
}

}  // namespace
