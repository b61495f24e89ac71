/*
 * Builds what a worker test needs: audio from external tools, a small scripted model on disk, and
 * a setup that joins them to a fake microphone and captured output. The setup writes the model and
 * derives its catalogue entry on first use, then reuses both. Tests then feed audio in blocks and
 * read the worker's messages with a deadline.
 */
#include "dictate/worker_fixture.h"


#include "asr/model_digest.h"
#include "audio/decode.h"
#include "make_test_model.h"
#include "support/process.h"

namespace dictate_test {

namespace fs = std::filesystem;

// A failed step is recorded with EXPECT, as ASSERT can't be used in a function that returns a
// value, and decoding failure yields an empty vector. Each call in the same directory overwrites
// spoken.wav, which is harmless to earlier results because the samples are already in memory.
std::vector<std::int16_t> spoken(const std::string& text, const fs::path& dir) {
    const fs::path wav = dir / "spoken.wav";
    const auto made = testing_support::run_process({"/usr/bin/espeak-ng", "-w", wav.string(), text});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    auto pcm = voice_audio::decode_wav_file(wav);
    EXPECT_TRUE(pcm) << (pcm ? "" : pcm.error().display());
    return pcm ? *pcm : std::vector<std::int16_t>{};
}

std::vector<std::int16_t> noise(const std::string& colour, double volume, const fs::path& dir) {
    // The colour is part of the file name but the volume isn't, so a second volume of the same
    // colour replaces the file.
    const fs::path wav = dir / ("noise-" + colour + ".wav");
    // -R: the same noise on every run.
    const auto made = testing_support::run_process({"/usr/bin/sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                                    wav.string(), "synth", "3", colour, "vol", std::to_string(volume)});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    auto pcm = voice_audio::decode_wav_file(wav);
    EXPECT_TRUE(pcm) << (pcm ? "" : pcm.error().display());
    return pcm ? *pcm : std::vector<std::int16_t>{};
}

void WorkerFixture::write_model(const fs::path& path, const std::string& sentence) {
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence(sentence);
    fs::create_directories(path.parent_path());
    // ASSERT returns from this function only; the caller carries on after a failure.
    ASSERT_TRUE(make_test_model::write_model(path, make_test_model::small_shape(), script));
}

voice_asr_whisper::ModelManager::Settings WorkerFixture::settings_for(const fs::path& model) const {
    voice_asr_whisper::ModelManager::Settings s;
    // Size and digest are taken from the file itself, so it must exist already, and rewriting it
    // later with other contents makes these settings stale.
    const auto size = fs::file_size(model);
    auto digest = voice_asr_whisper::sha256_file_hex(model);
    EXPECT_TRUE(digest);
    s.catalogue[0] = {"ggml-tiny.en.bin", size, size, digest ? *digest : ""};
    s.catalogue[1] = {"ggml-base.en.bin", size, size, digest ? *digest : ""};
    s.sources = {"", "https://127.0.0.1:9/unused"};
    s.time_limit = std::chrono::seconds(20);
    return s;
}

dictate::WorkerSetup WorkerFixture::setup() {
    // A test that fills cache_settings_ beforehand skips this block, so no model is written for
    // it.
    if (!cache_settings_) {
        write_model(model_dir_ / "ggml-tiny.en.bin");
        cache_settings_ = settings_for(model_dir_ / "ggml-tiny.en.bin");
    }
    dictate::WorkerSetup s;
    s.model = voice_asr_whisper::ModelId::TinyEn;
    s.verbose = verbose_;
    s.level = level_;
    s.context = std::make_shared<FixedContext>(snapshot_);
    s.deps = dictate::WorkerDeps::real();
    // Directory and settings are captured by value, so each call builds a fresh manager without
    // touching the fixture.
    s.deps.model_cache = [dir = model_dir_, settings = *cache_settings_]()
        -> quillet::Expected<voice_asr_whisper::ModelManager, voice_asr_whisper::ModelError> {
        return voice_asr_whisper::ModelManager(dir, settings);
    };
    s.deps.microphone = mic_.opener();
    // The worker holds the fixture's microphone: it must never outlive it, however slowly a loaded
    // machine (the sanitizers, both cores busy) lets it stop.
    s.stop_limit = std::chrono::minutes(2);
    // The callback holds its own shared_ptr to the lines, not the fixture, and locks because the
    // worker may print while a test reads.
    s.deps.print_out = [lines = lines_](const std::string& l) {
        std::lock_guard lock(lines->mutex);
        lines->out.push_back(l);
    };
    s.deps.print_err = [lines = lines_](const std::string& l) {
        std::lock_guard lock(lines->mutex);
        lines->err.push_back(l);
    };
    return s;
}

std::optional<dictate::FromWorker> WorkerFixture::next(dictate::WorkerHandle& w, std::chrono::seconds timeout) {
    return w.from_worker->receive_for(std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
}

void WorkerFixture::deliver(const std::vector<std::int16_t>& pcm) {
    const std::span<const std::int16_t> all(pcm);
    // 1600 samples are 100 ms at 16 kHz. The last block may be shorter: 4000 samples go out as
    // 1600, 1600 and 800. An empty recording sends nothing.
    for (std::size_t at = 0; at < all.size(); at += 1600) EXPECT_TRUE(mic_.deliver(all.subspan(at, std::min<std::size_t>(1600, all.size() - at))));
}

}  // namespace dictate_test
