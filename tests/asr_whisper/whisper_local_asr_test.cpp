// The recogniser through the real engine, with generated models whose decoder emits a chosen
// sentence for any audio.
#include "asr/whisper_local_asr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asr/whisper_chunked_decode.h"
#include "make_test_model.h"
#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using voice_asr_whisper::EncoderWindow;
using voice_asr_whisper::WhisperAsrConfig;
using voice_asr_whisper::WhisperAsrError;
using voice_asr_whisper::WhisperLocalAsr;
using voice_core::WordConfidence;

std::filesystem::path scripted_model(const TempDir& dir, std::vector<std::string> tokens,
                                     std::optional<std::size_t> uncertain = std::nullopt,
                                     make_test_model::ModelShape shape = make_test_model::small_shape()) {
    make_test_model::Script script;
    script.tokens = std::move(tokens);
    script.uncertain_token = uncertain;
    script.uncertain_probability = 0.5f;
    const auto path = dir / "model.bin";
    EXPECT_TRUE(make_test_model::write_model(path, shape, script));
    return path;
}

// The old engine settings (flash attention off, full window), then each switch on its own.
struct Switches {
    const char* name;
    bool flash_attention;
    EncoderWindow window;
};
const Switches SWITCHES[] = {
    {"flash attention off, full window", false, EncoderWindow::Full},
    {"flash attention on, full window", true, EncoderWindow::Full},
    {"flash attention on, adaptive window", true, EncoderWindow::Adaptive},
};

std::unique_ptr<WhisperLocalAsr> load(const std::filesystem::path& model, bool chunking = true,
                                      const Switches& switches = SWITCHES[1]) {
    WhisperAsrConfig config(model);
    config.chunking.enabled = chunking;
    config.flash_attention = switches.flash_attention;
    config.encoder_window = switches.window;
    auto asr = WhisperLocalAsr::create(config);
    EXPECT_TRUE(asr) << (asr ? "" : asr.error().display());
    return asr ? std::move(*asr) : nullptr;
}

std::vector<std::int16_t> tone(double secs) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(std::llround(secs * 16000)));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(3000 * std::sin(0.05 * static_cast<double>(i)));
    return pcm;
}

voice_core::LocalTranscript transcribe(WhisperLocalAsr& asr, const std::vector<std::int16_t>& pcm) {
    asr.start_utterance();
    for (std::size_t i = 0; i < pcm.size(); i += 1600)
        asr.feed_pcm(std::span(pcm).subspan(i, std::min<std::size_t>(1600, pcm.size() - i)));
    auto result = asr.finalize();
    EXPECT_TRUE(result) << (result ? "" : result.error().display());
    return result ? *result : voice_core::LocalTranscript{};
}

TEST(WhisperLocalAsr, WordsAndConfidencesComeFromTheEngineTokens) {
    TempDir dir;
    auto asr = load(scripted_model(dir, {" Hello", ",", " big", " world", "."}, 2));
    ASSERT_TRUE(asr);
    const auto t = transcribe(*asr, tone(3.0));
    EXPECT_EQ(t.text, "Hello, big world.");
    EXPECT_EQ(t.language, "en");
    ASSERT_EQ(t.words.size(), 3u);
    EXPECT_EQ(t.words[0].word, "Hello,");
    EXPECT_GT(t.words[0].confidence, 0.99f);
    EXPECT_EQ(t.words[1].word, "big");
    EXPECT_NEAR(t.words[1].confidence, 0.5f, 0.03f);
    EXPECT_EQ(t.words[2].word, "world.");
    EXPECT_GT(t.words[2].confidence, 0.99f);
}

TEST(WhisperLocalAsr, AnnotationsLeaveTheTextButNotTheWordList) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> tokens;
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"speech with annotations",
         {" Hello", " (", "cough", ")", " world", " *", "laughs", "*", " \u266A"},
         "Hello world",
         {"Hello", "(cough)", "world", "*laughs*", "\u266A"}},
        {"annotation only", {" [", "Music", "]"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asr = load(scripted_model(dir, c.tokens));
        ASSERT_TRUE(asr);
        const auto t = transcribe(*asr, tone(2.0));
        EXPECT_EQ(t.text, c.text);
        std::vector<std::string> got;
        for (const auto& w : t.words) got.push_back(w.word);
        EXPECT_EQ(got, c.words);
    }
}

TEST(WhisperLocalAsr, ContractOrderIsEnforcedWithoutAborting) {
    TempDir dir;
    auto asr = load(scripted_model(dir, {" ok"}));
    ASSERT_TRUE(asr);
    auto r = asr->finalize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "finalize() called before start_utterance()");

    asr->start_utterance();
    r = asr->finalize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "finalize() called with no audio fed");
    EXPECT_TRUE(asr->armed());

    const auto pcm = tone(1.0);
    asr->feed_pcm(pcm);
    r = asr->finalize();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "ok");
    EXPECT_FALSE(asr->armed());

    r = asr->finalize();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "finalize() called before start_utterance()");

    asr->feed_pcm(pcm);
    asr->start_utterance();
    EXPECT_EQ(asr->buffer().total_written(), 0u);
}

TEST(WhisperLocalAsr, CapsAndSampleStoreSize) {
    TempDir dir;
    const auto model = scripted_model(dir, {" ok"});
    struct Case {
        std::uint32_t secs;
        std::size_t capacity;
    };
    for (const Case c : {Case{300, 4800000}, Case{0, 16000}, Case{1, 16000}, Case{2, 32000}}) {
        SCOPED_TRACE(c.secs);
        WhisperAsrConfig config(model);
        config.max_utterance_secs = c.secs;
        auto asr = WhisperLocalAsr::create(config);
        ASSERT_TRUE(asr);
        EXPECT_EQ((*asr)->buffer().capacity(), c.capacity);
        const auto caps = (*asr)->caps();
        EXPECT_EQ(caps.languages, std::vector<std::string>{"en"});
        EXPECT_FALSE(caps.streaming);
        EXPECT_FALSE(caps.partial_results);
        EXPECT_TRUE(caps.word_confidence);
    }
}

TEST(WhisperLocalAsr, MultilingualModelReportsAutoAndTheEngineLanguage) {
    TempDir dir;
    auto shape = make_test_model::small_shape();
    shape.n_vocab = 51865;
    auto asr = load(scripted_model(dir, {" hola"}, std::nullopt, shape));
    ASSERT_TRUE(asr);
    EXPECT_EQ(asr->caps().languages, std::vector<std::string>{"auto"});
    const auto t = transcribe(*asr, tone(1.0));
    EXPECT_EQ(t.text, "hola");
    EXPECT_EQ(t.language, "en");
}

TEST(WhisperLocalAsr, BeamSearchDecodesTheSameWords) {
    TempDir dir;
    WhisperAsrConfig config(scripted_model(dir, {" one", " two"}));
    config.beam_size = 2;
    auto asr = WhisperLocalAsr::create(config);
    ASSERT_TRUE(asr);
    EXPECT_EQ(transcribe(**asr, tone(1.0)).text, "one two");
}

TEST(WhisperLocalAsr, LoadFailuresAreErrorsWithThePath) {
    TempDir dir;
    const auto model = scripted_model(dir, {" ok"});
    const std::string good = read_file(model);
    std::string more_layers = good;
    more_layers[36] = 3;  // n_text_layer: the file then lacks the extra layers' tensors, which the
                          // engine would allocate before noticing
    struct Case {
        const char* name;
        std::string bytes;
        std::string want_engine_error;
    };
    const Case cases[] = {
        {"garbage", "not a model", "InvalidModelFile(\"not a ggml model file (bad magic)\")"},
        {"cut inside the vocabulary", good.substr(0, 64388), "InvalidModelFile(\"truncated in the vocabulary\")"},
        {"cut inside the last tensor", good.substr(0, good.size() - 100),
         "InvalidModelFile(\"truncated in tensor data\")"},
        {"header calling for more layers than the file has", more_layers,
         "InvalidModelFile(\"missing tensor 'decoder.blocks.1.attn.key.weight'\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "bad model.bin";
        write_file(path, c.bytes);
        auto asr = WhisperLocalAsr::create(WhisperAsrConfig(path));
        ASSERT_FALSE(asr);
        EXPECT_EQ(asr.error().kind, WhisperAsrError::Kind::LoadFailed);
        EXPECT_EQ(asr.error().display(), "failed to load whisper model at " + path.string() + ": " + c.want_engine_error);
    }

    auto missing = WhisperLocalAsr::create(WhisperAsrConfig(dir / "absent.bin"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, WhisperAsrError::Kind::LoadFailed);
}

TEST(WhisperLocalAsr, NonUtf8ModelPathIsRefused) {
    TempDir dir;
    const auto path = dir / std::string("mod\xff" "el.bin");
    auto asr = WhisperLocalAsr::create(WhisperAsrConfig(path));
    ASSERT_FALSE(asr);
    EXPECT_EQ(asr.error().kind, WhisperAsrError::Kind::NonUtf8ModelPath);
    EXPECT_EQ(asr.error().display(), "model path is not valid UTF-8 (the whisper.cpp engine opens models by UTF-8 path only): " +
                                         (dir / "mod\uFFFDel.bin").string());
}

TEST(WhisperLocalAsr, WindowsOf25SecondsAreStitchedWithoutRepeatingTheOverlap) {
    TempDir dir;
    // Each window decodes the same sentence; its last word matches the next window's first.
    auto asr = load(scripted_model(dir, {" brown", " fox", " jumps", " over", " the", " quick", " Brown", ","}));
    ASSERT_TRUE(asr);
    const auto pcm = tone(25.0);
    std::vector<std::size_t> starts;
    const auto t = voice_asr_whisper::decode_chunked(pcm, 10.0, 1.5, [&](std::span<const std::int16_t> w) {
        starts.push_back(static_cast<std::size_t>(w.data() - pcm.data()));
        return asr->decode_window(w);
    });
    ASSERT_TRUE(t);
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 136000, 272000}));
    EXPECT_EQ(t->text, "brown fox jumps over the quick Brown, fox jumps over the quick Brown, fox jumps over the quick Brown,");
    EXPECT_EQ(t->words.size(), 19u);
}

// Flash attention and the adaptive window change how the engine computes, never what the
// recogniser makes of its tokens; and the engine state one recogniser keeps between decodes carries
// nothing from one utterance to the next. Each setting's recogniser decodes a single call long
// enough to need most of the context, then short ones of one encoder context (the kept state is
// reused) and of another, with no audio at all in between, and must give what a fresh recogniser
// gives for each utterance alone.
TEST(WhisperLocalAsr, EngineSwitchesAndTheKeptStateLeaveTranscriptsUnchanged) {
    TempDir dir;
    const auto model = scripted_model(dir, {" Hello", ",", " big", " world", "."}, 2);
    std::vector<std::int16_t> quiet_edges(static_cast<std::size_t>(6 * 16000), 0);
    const auto burst = tone(1.0);
    std::copy(burst.begin(), burst.end(), quiet_edges.begin() + 16000);
    const std::pair<const char*, std::vector<std::int16_t>> inputs[] = {
        {"27 s in one call", tone(27.0)},
        {"3 s of speech", tone(3.0)},
        {"1 s of sound between 1 s and 4 s of silence", quiet_edges},
        {"9 s of speech", tone(9.0)},
    };
    std::vector<voice_core::LocalTranscript> want;
    for (const auto& [name, pcm] : inputs) {
        auto fresh = load(model, true, SWITCHES[0]);
        ASSERT_TRUE(fresh);
        want.push_back(transcribe(*fresh, pcm));
        EXPECT_EQ(want.back().text, "Hello, big world.") << name;
    }
    for (const auto& switches : SWITCHES) {
        SCOPED_TRACE(switches.name);
        auto asr = load(model, true, switches);
        ASSERT_TRUE(asr);
        for (std::size_t i = 0; i < std::size(inputs); ++i) {
            SCOPED_TRACE(inputs[i].first);
            const auto t = transcribe(*asr, inputs[i].second);
            EXPECT_EQ(t.text, want[i].text);
            EXPECT_EQ(t.language, want[i].language);
            ASSERT_EQ(t.words.size(), want[i].words.size());
            for (std::size_t w = 0; w < t.words.size(); ++w) {
                EXPECT_EQ(t.words[w].word, want[i].words[w].word);
                EXPECT_NEAR(t.words[w].confidence, want[i].words[w].confidence, 1e-3f);
            }
            if (i == 1) {
                // The kept state still holds this utterance's audio: none of it may come back.
                const auto empty = asr->decode_window({});
                ASSERT_TRUE(empty);
                EXPECT_EQ(empty->text, "");
                EXPECT_TRUE(empty->words.empty());
            }
        }
    }
}

}  // namespace

namespace {

// The text said before a piece of an utterance goes to the engine as its prompt, for the next
// decode only. The scripted decoder's next token depends on the previous one alone, so a prompt
// (even one the model's vocabulary cannot spell) leaves its words as they are under every switch.
TEST(WhisperLocalAsr, APromptServesTheNextDecodeAndLeavesTheScriptedWords) {
    TempDir dir;
    const auto model = scripted_model(dir, {" Hello", ",", " big", " world", "."});
    const auto pcm = tone(3.0);
    for (const auto& switches : SWITCHES) {
        SCOPED_TRACE(switches.name);
        auto asr = load(model, true, switches);
        ASSERT_TRUE(asr);
        const auto plain = transcribe(*asr, pcm);
        EXPECT_EQ(plain.text, "Hello, big world.");
        asr->set_prompt("Hello, big world. Ünïcödé ✓ text the vocabulary has never seen");
        EXPECT_EQ(transcribe(*asr, pcm), plain);
        EXPECT_EQ(transcribe(*asr, pcm), plain) << "and the decode after it, without a prompt";
    }
}

}  // namespace

namespace {

// What the recogniser's callers say about the next decode reaches the engine: a piece of an
// utterance gets an encoder pass sized to it under the adaptive window (the floor stays for an
// utterance decoded on its own, and the full window ignores both), for that decode only; an
// abandon check that answers true gives the decode up, and the recogniser decodes normally after.
TEST(WhisperLocalAsr, APieceIsSizedToItselfAndAnAbandonedDecodeGivesUp) {
    TempDir dir;
    const auto model = scripted_model(dir, {" Hello", ",", " big", " world", "."});
    const auto pcm = tone(3.0);
    struct Case {
        const Switches& switches;
        int utterance_ctx, piece_ctx;
    };
    const Case cases[] = {
        {SWITCHES[1], 0, 0},
        {SWITCHES[2], 500, 250},  // 10 s floor; 3 s + 2 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches.name);
        auto asr = load(model, true, c.switches);
        ASSERT_TRUE(asr);
        const auto plain = transcribe(*asr, pcm);
        EXPECT_EQ(asr->last_audio_ctx(), c.utterance_ctx);
        asr->mark_piece();
        EXPECT_EQ(transcribe(*asr, pcm), plain);
        EXPECT_EQ(asr->last_audio_ctx(), c.piece_ctx);
        asr->mark_piece();
        EXPECT_EQ(transcribe(*asr, tone(2.5)), plain);
        EXPECT_EQ(asr->last_audio_ctx(), c.piece_ctx) << "a slightly shorter piece keeps the state, widened to it";
        EXPECT_EQ(transcribe(*asr, pcm), plain);
        EXPECT_EQ(asr->last_audio_ctx(), c.utterance_ctx) << "for one decode only";

        int asked = 0;
        asr->set_abandon_check([&] { return ++asked >= 1; });
        asr->start_utterance();
        asr->feed_pcm(pcm);
        const auto given_up = asr->finalize();
        ASSERT_FALSE(given_up);
        EXPECT_EQ(given_up.error().kind, voice_core::AsrError::Kind::Abandoned);
        EXPECT_EQ(asked, 1) << "asked once, after the encoder pass";

        int kept_asking = 0;
        asr->set_abandon_check([&] { return ++kept_asking < 0; });
        EXPECT_EQ(transcribe(*asr, pcm), plain) << "a check that never gives up changes nothing";
        EXPECT_GT(kept_asking, 1) << "asked after the encoder pass and between decoder steps";
        EXPECT_EQ(transcribe(*asr, pcm), plain) << "and the next decode is whole";
    }
}

}  // namespace
