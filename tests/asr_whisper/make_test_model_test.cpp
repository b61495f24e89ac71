// The generated models are real whisper.cpp models: they load through the engine's C API and
// decode the scripted sentence, with the scripted probabilities, whatever the audio.
#include <gtest/gtest.h>
#include <whisper.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "make_test_model.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// What the engine made of the audio: the joined text of all segments, and each token's text with
// its probability.
struct Decoded {
    std::string text;
    std::vector<std::pair<std::string, float>> tokens;
};

// Loads the model, runs one greedy decode on the CPU and copies the results out before the
// engine's objects are freed. A failed load is recorded as a test failure and yields an empty
// result.
Decoded decode_with_engine(const std::filesystem::path& model, const std::vector<float>& pcm, bool timestamps) {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    // This variant loads the model without a decoding state, so the state is made separately
    // below, passed to the calls ending in "_state", and freed on its own.
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(model.c_str(), cp);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // one; hence EXPECT here and a plain return two lines on.
    EXPECT_NE(ctx, nullptr);
    Decoded out;
    if (!ctx) return out;
    whisper_state* st = whisper_init_state(ctx);
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.no_timestamps = !timestamps;
    p.print_progress = false;
    p.n_threads = 2;
    EXPECT_EQ(whisper_full_with_state(ctx, st, p, pcm.data(), static_cast<int>(pcm.size())), 0);
    for (int i = 0; i < whisper_full_n_segments_from_state(st); ++i) {
        out.text += whisper_full_get_segment_text_from_state(st, i);
        for (int t = 0; t < whisper_full_n_tokens_from_state(st, i); ++t)
            out.tokens.emplace_back(whisper_full_get_token_text_from_state(ctx, st, i, t),
                                    whisper_full_get_token_p_from_state(st, i, t));
    }
    whisper_free_state(st);
    whisper_free(ctx);
    return out;
}

// A quiet sine at 16000 samples a second, the rate whisper works with: tone(3.0) gives 48000
// samples. A step of 0.07 radians per sample is a pitch of about 178 Hz.
std::vector<float> tone(double secs) {
    std::vector<float> pcm(static_cast<std::size_t>(secs * 16000));
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.2f * static_cast<float>(std::sin(0.07 * double(i)));
    return pcm;
}

TEST(MakeTestModel, ScriptedSentenceDecodesThroughTheEngine) {
    TempDir dir;
    make_test_model::Script script;
    script.tokens = {" Hello", ",", " world", "."};
    // Counted from zero, so this is " world". The other scripted tokens should come out almost
    // certain, which the checks above 0.99 rely on.
    script.uncertain_token = 2;
    script.uncertain_probability = 0.5f;
    ASSERT_TRUE(make_test_model::write_model(dir / "m.bin", make_test_model::small_shape(), script));

    struct Case {
        const char* name;
        std::vector<float> pcm;
        bool timestamps;
    };
    const Case cases[] = {
        {"tone, no timestamps", tone(3.0), false},
        {"silence, no timestamps", std::vector<float>(16000 * 2, 0.0f), false},
        {"tone, timestamp mode (closing timestamp ends the segment)", tone(5.0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode_with_engine(dir / "m.bin", c.pcm, c.timestamps);
        EXPECT_EQ(d.text, " Hello, world.");
        // A lower bound, because the engine may report further tokens after the sentence, such as
        // a closing timestamp. It also guards the indexing below.
        ASSERT_GE(d.tokens.size(), 4u);
        EXPECT_EQ(d.tokens[0].first, " Hello");
        EXPECT_GT(d.tokens[0].second, 0.99f);
        EXPECT_EQ(d.tokens[2].first, " world");
        EXPECT_NEAR(d.tokens[2].second, 0.5f, 0.03f);
        EXPECT_GT(d.tokens[3].second, 0.99f);
    }
}

TEST(MakeTestModel, ChosenProbabilitiesAreHitClosely) {
    TempDir dir;
    for (float p : {0.3f, 0.5f, 0.8f}) {
        SCOPED_TRACE(p);
        make_test_model::Script script;
        // Each word becomes a token with a leading space, so index 1 is " two" and the decoded
        // text starts with a space.
        script.tokens = make_test_model::tokens_from_sentence("one two three");
        script.uncertain_token = 1;
        script.uncertain_probability = p;
        ASSERT_TRUE(make_test_model::write_model(dir / "m.bin", make_test_model::small_shape(), script));
        const Decoded d = decode_with_engine(dir / "m.bin", tone(2.0), false);
        EXPECT_EQ(d.text, " one two three");
        ASSERT_GE(d.tokens.size(), 3u);
        // The tolerance is absolute: for 0.3 anything from about 0.27 to 0.33 passes.
        EXPECT_NEAR(d.tokens[1].second, p, 0.03f);
    }
}

// "the" occurs three times and is followed by "cat", "dog" and "bird" in turn. A model that chose
// the next word from the previous one alone could not reproduce this; the position has to count.
TEST(MakeTestModel, RepeatedWordsGetTheirOwnSteps) {
    TempDir dir;
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence("the cat saw the dog and the bird");
    ASSERT_TRUE(make_test_model::write_model(dir / "m.bin", make_test_model::small_shape(), script));
    EXPECT_EQ(decode_with_engine(dir / "m.bin", tone(1.0), false).text, " the cat saw the dog and the bird");
}

// Each script breaks one rule, and write_model() must report failure by returning false: at least
// one token, no more than the shape can hold, an uncertain index within the list, and a
// probability below 1.
TEST(MakeTestModel, RejectsScriptsItCannotEncode) {
    TempDir dir;
    struct Case {
        const char* name;
        make_test_model::Script script;
    };
    make_test_model::Script too_long;
    // One token more than the limit for this shape, so the boundary itself is tested.
    too_long.tokens.assign(make_test_model::max_script_tokens(make_test_model::small_shape()) + 1, " w");
    make_test_model::Script bad_index;
    bad_index.tokens = {" a"};
    // With a single token the only valid index is 0, so 1 is the first value out of range.
    bad_index.uncertain_token = 1;
    make_test_model::Script bad_probability;
    bad_probability.tokens = {" a"};
    bad_probability.uncertain_token = 0;
    bad_probability.uncertain_probability = 1.0f;
    const Case cases[] = {
        {"empty", {}},
        {"too long", too_long},
        {"uncertain index out of range", bad_index},
        {"probability not below 1", bad_probability},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(make_test_model::write_model(dir / "m.bin", make_test_model::small_shape(), c.script));
    }
}

// Tests that put a generated file in the place of a real model depend on this: a file outside its
// range would not count as cached. The limits repeat those of the built-in catalogue and must
// follow it.
TEST(MakeTestModel, CatalogueShapesLandInsideTheAcceptedSizeRanges) {
    TempDir dir;
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence("hello world");
    struct Case {
        const char* name;
        make_test_model::ModelShape shape;
        std::uintmax_t low, high;
    };
    const Case cases[] = {
        {"tiny.en", make_test_model::tiny_en_shape(), 70000000, 80000000},
        {"base.en", make_test_model::base_en_shape(), 140000000, 156000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(make_test_model::write_model(dir / "m.bin", c.shape, script));
        const auto size = std::filesystem::file_size(dir / "m.bin");
        EXPECT_GE(size, c.low);
        EXPECT_LE(size, c.high);
        // These files are at least 70 and 140 million bytes, so each is removed as soon as it has
        // been measured.
        std::filesystem::remove(dir / "m.bin");
    }
}

}  // namespace
