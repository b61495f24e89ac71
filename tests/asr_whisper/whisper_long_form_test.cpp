// Long recordings through the real engine. The scripted model decodes the same six words in every
// engine pass and every window, and six different words never match across a window boundary, so
// the transcript shows how the audio was cut: the engine's own 30 s passes for one call, or one
// copy per 10 s window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asr/whisper_local_asr.h"
#include "make_test_model.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using voice_asr_whisper::EncoderWindow;
using voice_asr_whisper::WhisperAsrConfig;
using voice_asr_whisper::WhisperLocalAsr;

const char* const SENTENCE = "alpha beta gamma delta epsilon zeta";

std::filesystem::path model(const TempDir& dir) {
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence(SENTENCE);
    EXPECT_TRUE(make_test_model::write_model(dir / "m.bin", make_test_model::small_shape(), script));
    return dir / "m.bin";
}

std::string transcribe(const std::filesystem::path& path, double secs, bool chunking, bool flash_attention,
                       EncoderWindow window) {
    WhisperAsrConfig config(path);
    config.chunking.enabled = chunking;
    config.flash_attention = flash_attention;
    config.encoder_window = window;
    auto asr = WhisperLocalAsr::create(config);
    EXPECT_TRUE(asr);
    if (!asr) return {};
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(std::llround(secs * 16000)));
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(2000 * std::sin(0.03 * double(i)));
    (*asr)->start_utterance();
    (*asr)->feed_pcm(pcm);
    auto t = (*asr)->finalize();
    EXPECT_TRUE(t) << (t ? "" : t.error().display());
    return t ? t->text : std::string();
}

std::string copies(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (s.empty() ? "" : " ") + std::string(SENTENCE);
    return s;
}

// The threshold, the window arithmetic and the stitching are the same whatever the engine
// switches: the old settings (flash attention off), the defaults, and the adaptive window.
TEST(WhisperLongForm, ThresholdPicksOneCallOrWindowsWhateverTheEngineSwitches) {
    TempDir dir;
    const auto path = model(dir);
    struct Switches {
        const char* name;
        bool flash_attention;
        EncoderWindow window;
    };
    const Switches switches[] = {
        {"flash attention off, full window", false, EncoderWindow::Full},
        {"flash attention on, full window", true, EncoderWindow::Full},
        {"flash attention on, adaptive window", true, EncoderWindow::Adaptive},
    };
    struct Case {
        const char* name;
        double secs;
        bool chunking;
        int copies;
        bool every_setting;  // the rest only with the defaults, to spare the test's time
    };
    const Case cases[] = {
        {"59.9 s: one call (two engine passes)", 59.9, true, 2, true},
        {"60.0 s: seven windows", 60.0, true, 7, true},
        {"60.0 s with chunking off: one call", 60.0, false, 2, false},
        {"75.0 s: nine windows", 75.0, true, 9, false},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        const bool defaults = s.flash_attention && s.window == EncoderWindow::Full;
        for (const auto& c : cases) {
            if (!c.every_setting && !defaults) continue;
            SCOPED_TRACE(c.name);
            EXPECT_EQ(transcribe(path, c.secs, c.chunking, s.flash_attention, s.window), copies(c.copies));
        }
    }
}

}  // namespace
