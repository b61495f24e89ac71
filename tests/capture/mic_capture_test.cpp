// Real capture through PortAudio from a virtual microphone: a private PulseAudio server whose
// default source is the monitor of a null sink that the test plays WAV files into.
#include "platform/mic_capture.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "capture/virtual_mic.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::VirtualMic;

// What the sink received, shared between the audio thread and the test.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int16_t> samples;
    std::size_t calls = 0;

    voice_audio::PcmSink sink() {
        return [this](std::span<const std::int16_t> block) {
            {
                std::lock_guard lock(mutex);
                samples.insert(samples.end(), block.begin(), block.end());
                ++calls;
            }
            changed.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    int peak_since(std::size_t from) {
        std::lock_guard lock(mutex);
        int peak = 0;
        for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        return peak;
    }
    // Waits until a sample louder than `level` arrives after index `from`, or the deadline passes.
    bool wait_for_loud(std::size_t from, int level, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < samples.size(); ++i) {
                if (std::abs(static_cast<int>(samples[i])) > level) return true;
            }
            return false;
        });
    }
};

class MicCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        mic_ = VirtualMic::start(why);
        if (!mic_) {
            if (testing_support::in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        env_.push_back(std::make_unique<ScopedEnv>("PULSE_SERVER", mic_->server()));
        env_.push_back(std::make_unique<ScopedEnv>("PULSE_CLIENTCONFIG", mic_->client_config().string()));
        env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", mic_->runtime_dir().string()));
        // A 440 Hz tone at half scale, padded with silence: the first milliseconds through the
        // monitor may come out as zeros.
        tone_ = dir_ / "tone.wav";
        const auto made = testing_support::run_process({"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", "-b", "16", tone_.string(),
                                                        "synth", "0.5", "sine", "440", "vol", "0.5", "pad", "0.1", "0.1"});
        ASSERT_EQ(made.exit_code, 0) << "sox: " << made.err;
    }

    void play() {
        std::string why;
        ASSERT_TRUE(mic_->play(tone_, why)) << why;
    }

    TempDir dir_;
    std::unique_ptr<VirtualMic> mic_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::filesystem::path tone_;
};

TEST_F(MicCaptureTest, CapturesTheVirtualMicrophoneOnlyWhileStarted) {
    Received received;
    auto capture = platform::MicCapture::open(received.sink());
    ASSERT_TRUE(capture) << capture.error().display();
    auto& mic = **capture;
    EXPECT_FALSE(mic.device_name().empty());
    EXPECT_GE(mic.sample_rate(), 8000u);
    EXPECT_TRUE(mic.channels() == 1 || mic.channels() == 2) << mic.channels();

    // Created paused: audio played now never reaches the sink.
    play();
    EXPECT_EQ(received.count(), 0u);

    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.start());  // starting twice is harmless
    play();
    EXPECT_TRUE(received.wait_for_loud(0, 8000, 10s)) << "peak " << received.peak_since(0);
    EXPECT_LE(received.peak_since(0), 16384 + 1500);  // half scale in, about half scale out

    ASSERT_TRUE(mic.stop());
    ASSERT_TRUE(mic.stop());
    const std::size_t after_stop = received.count();
    play();
    EXPECT_EQ(received.count(), after_stop);

    // The same stream plays again after a stop.
    ASSERT_TRUE(mic.start());
    play();
    EXPECT_TRUE(received.wait_for_loud(after_stop, 8000, 10s));
    ASSERT_TRUE(mic.stop());
}

// Without a sound server (and no sound card, as on the test machines) there is no default input.
TEST(MicCapture, NoSoundServerMeansNoInputDevice) {
    std::ifstream cards("/proc/asound/cards");
    std::string first_line;
    std::getline(cards, first_line);
    if (cards && first_line.find("no soundcards") == std::string::npos && !first_line.empty()) {
        GTEST_SKIP() << "this machine has a sound card, so a default input may exist without a sound server";
    }
    TempDir dir;
    testing_support::write_file(dir / "client.conf", "autospawn = no\n");
    ScopedEnv server("PULSE_SERVER", "unix:" + (dir / "no-such.sock").string());
    ScopedEnv config("PULSE_CLIENTCONFIG", (dir / "client.conf").string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());

    bool called = false;
    const auto capture = platform::MicCapture::open([&](std::span<const std::int16_t>) { called = true; });
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), voice_audio::CaptureError::no_input_device());
    EXPECT_EQ(capture.error().display(), "no input audio device found");
    EXPECT_FALSE(called);
}

}  // namespace
