// The cues for real: without a sound server the cues cannot be created (and say why, at once);
// with the harness's PulseAudio they come out of its default sink, each as its own chirp.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "hud/artefacts.h"
#include "live/tones.h"
#include "support/desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using voice_live::Tones;

constexpr double RATE = 16000;  // the harness's null sink "vmic"

std::vector<std::int16_t> read_samples(const fs::path& raw) {
    const std::string bytes = testing_support::read_file(raw);
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

struct Chirp {
    std::size_t from = 0, to = 0;  // sample range above the noise floor
};

// Sounding stretches: samples above `floor`, with gaps shorter than 20 ms bridged.
std::vector<Chirp> chirps(const std::vector<std::int16_t>& s, int floor) {
    std::vector<Chirp> out;
    const std::size_t bridge = static_cast<std::size_t>(0.020 * RATE);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < floor) continue;
        if (!out.empty() && i - out.back().to < bridge) {
            out.back().to = i + 1;
        } else {
            out.push_back({i, i + 1});
        }
    }
    return out;
}

double frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    return crossings / 2.0 / ((to - from) / RATE);
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits until the recording holds `n` chirps followed by 100 ms of quiet.
std::vector<Chirp> wait_for_chirps(const fs::path& raw, std::size_t n, std::vector<std::int16_t>& samples) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<Chirp> found;
    while (std::chrono::steady_clock::now() < deadline) {
        samples = read_samples(raw);
        found = chirps(samples, 40);
        if (found.size() >= n && samples.size() - found.back().to > 0.1 * RATE) break;
        std::this_thread::sleep_for(20ms);  // polling the recording file, not synchronising
    }
    return found;
}

TEST(TonesDesktop, NoSoundServerFailsCleanlyAndCuesPlayThroughPulseAudio) {
    testing_support::TempDir tmp;
    {
        // No server at all: the ALSA default device finds nothing to talk to.
        const std::string missing = "unix:" + (tmp.path() / "no-such-server").string();
        const fs::path conf = tmp.path() / "pulse-client.conf";
        testing_support::write_file(conf, "autospawn = no\n");
        testing_support::ScopedEnv server("PULSE_SERVER", missing);
        testing_support::ScopedEnv client("PULSE_CLIENTCONFIG", conf.string());
        const auto start = std::chrono::steady_clock::now();
        auto none = Tones::create();
        const double took = ms(std::chrono::steady_clock::now() - start);
        ASSERT_FALSE(none);
        const std::string error = none.error().chain();
        std::cout << "without a sound server (" << took << " ms): " << error << "\n";
        EXPECT_TRUE(error == "no sound output device" || error.rfind("could not open the sound output \"", 0) == 0)
            << error;
        EXPECT_LT(took, 5000.0);
    }

    std::unique_ptr<testing_support::Desktop> desktop;
    QUILLET_START_DESKTOP(desktop, (testing_support::DesktopOptions{.x = false, .mic = true}));
    // Everything played into the default sink, recorded from its monitor.
    const fs::path raw = hud_test::artefact_dir(tmp) / "cues-16k-s16le.raw";
    fs::remove(raw);
    testing_support::Process recorder({"/usr/bin/parec", "-d", "vmic.monitor", "--raw", "--format=s16le",
                                       "--rate=16000", "--channels=1", "--latency-msec=10", raw.string()},
                                      {});
    // The recorder is live once the sink's silence starts arriving (100 ms of it).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto recorded = [&] {
        std::error_code ec;
        const auto size = fs::file_size(raw, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    while (recorded() < 3200 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_GE(recorded(), 3200u) << "parec recorded nothing";

    auto tones = Tones::create();
    ASSERT_TRUE(tones) << tones.error().chain();

    std::vector<std::int16_t> samples;
    auto t0 = std::chrono::steady_clock::now();
    (*tones)->press();
    const double press_call = ms(std::chrono::steady_clock::now() - t0);
    auto found = wait_for_chirps(raw, 1, samples);
    t0 = std::chrono::steady_clock::now();
    (*tones)->release();
    const double release_call = ms(std::chrono::steady_clock::now() - t0);
    found = wait_for_chirps(raw, 2, samples);
    std::cout << "press() returned after " << press_call << " ms, release() after " << release_call << " ms\n";
    // Never long enough to hold up the loop's handling of the hold key.
    EXPECT_LT(press_call, 200.0);
    EXPECT_LT(release_call, 200.0);

    ASSERT_EQ(found.size(), 2u) << "sounding stretches in " << samples.size() << " recorded samples";
    // The first milliseconds of a newly started stream often never reach the sink's monitor
    // (paplay's streams lose them as well), so only each chirp's tail is measured closely: its
    // length is at most the cue's, and its last 25 ms sit near the cue's end frequency (80 % of
    // the glide at the window's middle; the two cues' ends lie 236 Hz apart).
    struct Want {
        const char* name;
        double ms;
        double start_hz, end_hz;
    };
    const Want wants[] = {{"press", 95, 540, 830}, {"release", 115, 760, 480}};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(wants[k].name);
        const Chirp c = found[k];
        const double length = (c.to - c.from) / RATE * 1000;
        EXPECT_GT(length, wants[k].ms * 0.5);
        EXPECT_LT(length, wants[k].ms + 10);
        const std::size_t w = static_cast<std::size_t>(0.025 * RATE), in = static_cast<std::size_t>(0.006 * RATE);
        const double late = frequency(samples, c.to - in - w, c.to - in);
        std::cout << wants[k].name << ": " << length << " ms sounding, ending at " << late << " Hz\n";
        EXPECT_NEAR(late, wants[k].start_hz + (wants[k].end_hz - wants[k].start_hz) * 0.8, 80.0);
    }
}

}  // namespace
