// `quillet-voice onboarding` as a user meets it on a fresh desktop: the microphone and the X11
// session are in place, the speech model is not. The wizard is driven through the accessibility
// bus, as a person would with the mouse, and a screenshot is kept of every state it passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "support/desktop.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;

// The published size of ggml-base.en.bin.
constexpr std::uint64_t BASE_EN_BYTES = 147964211;

// One command to the accessibility driver, one answer line back.
class Driver {
public:
    Driver(pid_t app, const ProcessOptions& env)
        : process_({"/usr/bin/python3", testing_support::source_dir() + "/tests/harness/onboarding_ui.py", "--pid",
                    std::to_string(app), "--timeout", "30", "serve"},
                   env) {}

    std::string ask(const std::vector<std::string>& words) {
        std::string line;
        for (const auto& w : words) line += (line.empty() ? "" : "\t") + w;
        process_.send(line + "\n");
        if (!process_.wait_for_stdout("\n", 60s)) return "no answer to: " + line;
        const std::string& out = process_.out();
        const auto end = out.find('\n', consumed_);
        std::string answer = out.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return answer;
    }

private:
    Process process_;
    std::size_t consumed_ = 0;
};

class Screenshots {
public:
    explicit Screenshots(const fs::path& fallback) {
        const char* dir = std::getenv("QUILLET_TEST_ARTEFACTS");
        dir_ = (dir && *dir ? fs::path(dir) : fallback) / "onboarding_wizard";
        fs::create_directories(dir_);
    }
    void take(const std::string& name) {
        const auto file = dir_ / (name + ".png");
        auto r = testing_support::run_process({"/usr/bin/import", "-window", "root", file.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::cout << "screenshot: " << file.string() << "\n";
    }

private:
    fs::path dir_;
};

}  // namespace

TEST(OnboardingWizardDesktop, DownloadFailsThenTheModelArrivesAndStartDictatingCountsTheRun) {
    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.mic = true}));
    const fs::path models = desktop->dir() / "models";
    const fs::path onboarding_file = desktop->home() / ".config/quillet/onboarding.txt";
    Screenshots shots(desktop->dir());

    // The server declares the real model's length, sends the first megabytes and then goes
    // silent, so the download stays in flight (showing its progress) until the server goes away.
    const fs::path served = desktop->dir() / "served";
    fs::create_directories(served);
    auto server = std::make_unique<testing_support::HttpsServer>(served);
    const std::size_t sent = 2000000;
    server->add_file("ggml-base.en.bin", std::string(sent, 'x'));
    server->set_route("/ggml-base.en.bin", {.length = BASE_EN_BYTES, .stall_after = sent});
    const std::string cert = server->cert_file().string();

    ProcessOptions options;
    options.env = {{"QUILLET_WHISPER_MODEL_DIR", models.string()},
                   {"QUILLET_MODEL_BASE_URL", server->base_url()},
                   {"QUILLET_VOICE_ONBOARDING_PATH", std::nullopt},
                   {"CURL_CA_BUNDLE", cert},
                   {"SSL_CERT_FILE", cert}};
    options.timeout = 300s;
    Process wizard({testing_support::quillet_binary(), "onboarding"}, options);
    Driver ui(wizard.pid(), {});

    // First poll: the virtual microphone opens and the X11 session has XInput2 and XTEST.
    const std::string granted = R"({"icon": "\u2713", "status": "Granted", "button": "Granted", "enabled": false})";
    EXPECT_EQ(ui.ask({"wait_row", "Microphone", "Granted", "disabled"}), "ok " + granted);
    EXPECT_EQ(ui.ask({"wait_row", "Accessibility", "Granted", "disabled"}), "ok " + granted);
    EXPECT_EQ(ui.ask({"row", "Speech model"}),
              R"(ok {"icon": "\u25cb", "status": "Not yet granted", "button": "Download", "enabled": true})");
    EXPECT_EQ(ui.ask({"wait_button", "Start Dictating", "disabled"}), "ok");
    EXPECT_EQ(ui.ask({"find", "frame", "Welcome to Quillet Voice"}).substr(0, 3), "ok ");
    shots.take("1-model-missing");

    // The download runs on its own thread: the row shows the progress (2,000,000 of 147,964,211
    // bytes) with its button disabled, and the window keeps answering meanwhile.
    EXPECT_EQ(ui.ask({"click", "Download"}), "ok");
    EXPECT_EQ(ui.ask({"wait_row", "Speech model", "Downloading… 1%", "disabled"}),
              R"(ok {"icon": "\u2026", "status": "Downloading\u2026 1%", "button": "Download", "enabled": false})");
    EXPECT_EQ(ui.ask({"wait_row", "Microphone", "Granted", "disabled"}), "ok " + granted);
    shots.take("2-downloading");

    // The server goes away mid-download: the failure is reported and "Download" works again.
    server.reset();
    EXPECT_EQ(ui.ask({"wait_row", "Speech model", "Not yet granted", "enabled"}),
              R"(ok {"icon": "\u25cb", "status": "Not yet granted", "button": "Download", "enabled": true})");
    EXPECT_EQ(ui.ask({"wait_button", "Start Dictating", "disabled"}), "ok");
    shots.take("3-download-failed");
    bool partial_left = false;
    if (fs::exists(models))
        for (const auto& e : fs::directory_iterator(models))
            partial_left = partial_left || e.path().extension() == ".partial";
    EXPECT_FALSE(partial_left);

    // The model arrives by another way (here: in place at once, as a finished download leaves
    // it); the wizard's polling notices it without a click.
    fs::create_directories(models);
    const fs::path arriving = models / "incoming.tmp";
    testing_support::write_file(arriving, "");
    fs::resize_file(arriving, BASE_EN_BYTES);
    fs::rename(arriving, models / "ggml-base.en.bin");
    EXPECT_EQ(ui.ask({"wait_row", "Speech model", "Granted", "disabled"}), "ok " + granted);
    EXPECT_EQ(ui.ask({"wait_button", "Start Dictating", "enabled"}), "ok");
    shots.take("4-ready");

    EXPECT_EQ(ui.ask({"click", "Start Dictating"}), "ok");
    auto result = wizard.finish(30s);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    // The wizard's line around the model cache's own error text.
    EXPECT_EQ(result.err, "[model download failed: model download failed: transfer closed with " +
                              std::to_string(BASE_EN_BYTES - sent) + " bytes remaining to read]\n");
    const std::string counters = testing_support::read_file(onboarding_file);
    EXPECT_NE(counters.find("\nwelcome.completed = 1\n"), std::string::npos) << counters;
}
