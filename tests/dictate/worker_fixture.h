// A worker under test: a generated scripted model in a private cache, the fake microphone, a
// fixed focus context and every printed line captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dictate/worker.h"
#include "platform/fake/fake_microphone.h"
#include "support/temp_dir.h"

namespace dictate_test {

// Always answers with the same snapshot.
class FixedContext : public voice_context::ContextProvider {
public:
    explicit FixedContext(voice_context::ContextSnapshot s) : snapshot_(std::move(s)) {}
    voice_context::ContextCapture capture() override { return {snapshot_, nullptr}; }
    voice_context::FocusNow focus_now() override { return voice_context::focus_now_from(snapshot_); }

private:
    voice_context::ContextSnapshot snapshot_;
};

struct Lines {
    std::mutex mutex;
    std::vector<std::string> out, err;
    std::vector<std::string> take_out() {
        std::lock_guard lock(mutex);
        return std::exchange(out, {});
    }
};

// 16 kHz speech from espeak-ng (decoded and resampled by the program's own WAV reader).
std::vector<std::int16_t> spoken(const std::string& text, const std::filesystem::path& dir);
// Three seconds of sox's noise of a colour ("brownnoise", "pinknoise") at a volume (1 = full
// scale), the same on every run.
std::vector<std::int16_t> noise(const std::string& colour, double volume, const std::filesystem::path& dir);

// The scripted sentence of the fixture's model.
inline constexpr const char* SCRIPT = "hello cursor dot ai world.";

class WorkerFixture : public ::testing::Test {
protected:
    // The model file the worker's cache holds, and a manager whose catalogue accepts exactly it.
    static void write_model(const std::filesystem::path& path, const std::string& sentence = SCRIPT);
    voice_asr_whisper::ModelManager::Settings settings_for(const std::filesystem::path& model) const;

    // A setup with the real recogniser, the fake microphone and a cached model.
    dictate::WorkerSetup setup();
    quillet::Result<dictate::WorkerHandle> spawn() { return dictate::spawn_worker(setup()); }

    // The next message within the deadline.
    std::optional<dictate::FromWorker> next(dictate::WorkerHandle& w, std::chrono::seconds timeout = std::chrono::seconds(60));
    // Sends `blocks` of 100 ms, as the audio thread would.
    void deliver(const std::vector<std::int16_t>& pcm);

    testing_support::TempDir dir_;
    std::filesystem::path model_dir_ = dir_ / "models";
    platform::fake::FakeMicrophone mic_;
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    dictate::SharedLevel level_ = dictate::make_level();
    std::optional<voice_asr_whisper::ModelManager::Settings> cache_settings_;
    voice_context::ContextSnapshot snapshot_ = voice_context::initial_snapshot();
    bool verbose_ = false;
};

}  // namespace dictate_test
