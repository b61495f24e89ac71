// The silence guard on sounds made by sox and speech made by espeak-ng: room noise, clicks and
// silence are not voice; speech is, down to a whisper-quiet -30 dB and a single short word.
#include "audio/voice_activity.h"

#include <gtest/gtest.h>

#include "audio/decode.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::run_process;

// Turns a recipe of sox effects, or a sentence, into samples the detector can take. The tools are
// run as argument lists, so case names with spaces can serve as file names.
class VoiceActivityTest : public ::testing::Test {
protected:
    // Runs sox with `args` after "-R -n" (repeatable noise) into a 16 kHz mono file, or, when
    // `speech` is given, speaks it with espeak-ng and passes that through sox with `args`.
    std::vector<std::int16_t> make(const std::string& name, const std::vector<std::string>& args,
                                   const std::string& speech = "") {
        const auto out = (dir_ / (name + ".wav")).string();
        std::vector<std::string> argv = {"/usr/bin/sox", "-R"};
        // sox reads its arguments by position: the input (-n for none, or the spoken file), then
        // the format options for the output, the output itself, and the effects last.
        if (speech.empty()) {
            argv.push_back("-n");
        } else {
            const auto raw = (dir_ / (name + "-raw.wav")).string();
            const auto spoke = run_process({"/usr/bin/espeak-ng", "-w", raw, speech});
            EXPECT_EQ(spoke.exit_code, 0) << spoke.err;
            argv.push_back(raw);
        }
        for (const char* a : {"-r", "16000", "-c", "1", "-b", "16"}) argv.push_back(a);
        argv.push_back(out);
        argv.insert(argv.end(), args.begin(), args.end());
        const auto made = run_process(argv);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        auto pcm = voice_audio::decode_wav_file(out);
        EXPECT_TRUE(pcm);
        // A function that returns a value cannot use ASSERT, so a failed step is recorded by
        // EXPECT and the case goes on with empty samples.
        return pcm ? *pcm : std::vector<std::int16_t>{};
    }

    testing_support::TempDir dir_;
};

TEST_F(VoiceActivityTest, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> sox;
        std::string speech;
        bool voice;
    };
    // An empty speech text selects generated sound, where the effects must create the signal. The
    // key click is 5 ms of noise with 0.1 s of silence before it and 0.2 s after, loud but very
    // short.
    const Case cases[] = {
        {"silence", {"trim", "0", "2"}, "", false},
        {"a tap of silence", {"trim", "0", "0.15"}, "", false},
        {"faint brown noise", {"synth", "3", "brownnoise", "vol", "0.01"}, "", false},
        {"brown noise at -35 dBFS", {"synth", "3", "brownnoise", "vol", "0.03"}, "", false},
        {"loud brown noise", {"synth", "3", "brownnoise", "vol", "0.1"}, "", false},
        {"pink noise", {"synth", "3", "pinknoise", "vol", "0.03"}, "", false},
        {"white noise", {"synth", "3", "whitenoise", "vol", "0.03"}, "", false},
        {"mains hum", {"synth", "3", "sine", "50", "vol", "0.05"}, "", false},
        {"a key click", {"synth", "0.005", "whitenoise", "vol", "0.5", "pad", "0.1", "0.2"}, "", false},
        {"speech", {}, "please schedule the meeting for tomorrow at noon", true},
        {"quiet speech", {"vol", "-30dB"}, "please schedule the meeting for tomorrow at noon", true},
        {"one word", {}, "yes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcm = make(c.name, c.sox, c.speech);
        const auto activity = voice_audio::measure_voice_activity(pcm);
        EXPECT_EQ(voice_audio::heard_voice(activity), c.voice)
            << activity.voiced_frames << "/" << activity.frames << " voiced, longest run " << activity.longest_run;
        // The one-call form must reach the same verdict as measuring first and judging the result.
        EXPECT_EQ(voice_audio::has_voice(pcm), c.voice);
    }
}

// Only whole frames count. Empty input and 159 samples give none, while 483 samples give three,
// which fits 160-sample frames (10 ms at 16 kHz) with 3 samples left over.
TEST(VoiceActivity, FramesAndRuns) {
    EXPECT_EQ(voice_audio::measure_voice_activity({}).frames, 0u);
    const std::vector<std::int16_t> almost_a_frame(159, 1000);
    EXPECT_EQ(voice_audio::measure_voice_activity(almost_a_frame).frames, 0u);
    const std::vector<std::int16_t> three_and_a_bit(161 * 3, 0);
    EXPECT_EQ(voice_audio::measure_voice_activity(three_and_a_bit).frames, 3u);
    // The longest run decides: one short of the minimum fails even with 100 and 100 before it,
    // while exactly the minimum passes with 100 and 20.
    EXPECT_FALSE(voice_audio::heard_voice({100, 100, voice_audio::MIN_VOICED_RUN - 1}));
    EXPECT_TRUE(voice_audio::heard_voice({100, 20, voice_audio::MIN_VOICED_RUN}));
}

}  // namespace
