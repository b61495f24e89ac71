// A cached model of a plausible size whose header was damaged: `transcribe` ends with a clean
// error and writes nothing to standard output (which may be the user's notes file).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "make_test_model.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(DamagedModel, TranscribeEndsWithACleanErrorAndEmptyOutput) {
    TempDir dir;
    const fs::path model = dir / "models" / "ggml-tiny.en.bin";
    fs::create_directories(model.parent_path());
    make_test_model::Script script;
    script.tokens = {" hello"};
    script.min_file_bytes = 72000000;  // inside tiny.en's accepted size range
    ASSERT_TRUE(make_test_model::write_model(model, make_test_model::small_shape(), script));
    // n_text_ctx (the header's sixth field) far beyond the file's decoder positional embedding:
    // the engine sizes its tensors from the header, its allocation fails, and it aborts at the
    // first tensor it reads (GGML_ASSERT(buffer)) with a debugger backtrace on standard output.
    std::string bytes = testing_support::read_file(model);
    const std::int32_t huge = 1 << 28;
    std::memcpy(bytes.data() + 4 + 5 * 4, &huge, sizeof huge);
    testing_support::write_file(model, bytes);

    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(3000.0 * std::sin(0.05 * static_cast<double>(i))));
    testing_support::write_pcm16_wav(dir / "speech.wav", samples);

    testing_support::ProcessOptions opts;
    opts.env["HOME"] = dir.path().string();
    opts.env["QUILLET_WHISPER_MODEL_DIR"] = model.parent_path().string();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "QUILLET_VOICE_DICTIONARY_PATH",
                          "QUILLET_MODEL_BASE_URL", "QUILLET_VOICE_SETTINGS_PATH", "QUILLET_VOICE_CRASH_DIR",
                          "GGML_NO_BACKTRACE"})
        opts.env[v] = std::nullopt;
    opts.cwd = dir.path().string();
    const auto r = testing_support::run_process(
        {testing_support::quillet_binary(), "transcribe", "--model", "tiny.en", "--no-dictionary",
         (dir / "speech.wav").string()},
        opts);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("InvalidModelFile(\"tensor 'decoder.positional_embedding' does not match the header's "
                         "dimensions\")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
