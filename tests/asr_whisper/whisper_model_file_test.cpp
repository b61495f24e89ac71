// Damaged model files are refused before the engine reads them: cut anywhere, a file is never
// loaded as if it were complete.
#include "asr/whisper_model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "make_test_model.h"
#include "support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using voice_asr_whisper::check_model_file;

// Writes a small complete model and returns its bytes, so that each damaged copy differs from a
// passing file only where a test changed it. The scripted token is three bytes long, and the
// vocabulary cuts below count on that length.
std::string good_model(const TempDir& dir) {
    make_test_model::Script script;
    script.tokens = {" ok"};
    EXPECT_TRUE(make_test_model::write_model(dir / "good.bin", make_test_model::small_shape(), script));
    return read_file(dir / "good.bin");
}

// The baseline for the tests below: they damage these same bytes, so a refusal there comes from
// the damage alone.
TEST(WhisperModelFile, CompleteModelPasses) {
    TempDir dir;
    good_model(dir);
    EXPECT_TRUE(check_model_file(dir / "good.bin"));
}

TEST(WhisperModelFile, DamagedFilesAreRefusedWithAReason) {
    TempDir dir;
    const std::string good = good_model(dir);
    // Offsets: 4 magic + 44 header, then 8 + 80*201*4 mel filters, then the vocabulary.
    const std::size_t vocab_start = 48 + 8 + 80 * 201 * 4;
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    // With vocab_start at 64376, byte 20 falls in the header and byte 1000 in the filters. Adding
    // 6 keeps the four-byte token count and half of the first token's length. The longer sum walks
    // over the count, a one-byte token and the three-byte scripted token, to the vocabulary's end
    // at 64392; six bytes more leave a tensor header begun. Bytes after the last tensor are taken
    // for another tensor's header, hence the reason in the last case.
    const Case cases[] = {
        {"empty file", "", "not a ggml model file (bad magic)"},
        {"text file", "hello, this is not a model at all", "not a ggml model file (bad magic)"},
        {"cut in the header", good.substr(0, 20), "truncated in the header"},
        {"cut in the mel filters", good.substr(0, 1000), "truncated in the mel filters"},
        {"cut in the vocabulary", good.substr(0, vocab_start + 6), "truncated in the vocabulary"},
        {"cut right after the vocabulary", good.substr(0, vocab_start + 4 + 4 + 1 + 4 + 3),
         "no tensors (truncated after the vocabulary)"},
        {"cut inside the last tensor", good.substr(0, good.size() - 10), "truncated in tensor data"},
        {"cut in a tensor header", good.substr(0, vocab_start + 4 + 4 + 1 + 4 + 3 + 6),
         "truncated in a tensor header"},
        {"trailing garbage", good + "xyz", "truncated in a tensor header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.bin", c.bytes);
        const auto r = check_model_file(dir / "bad.bin");
        // Ends the test if a damaged file passes, since a result without an error has no reason to
        // compare.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }
}

// Sets the header's field `index` (0 n_vocab, 1 n_audio_ctx, 2 n_audio_state, 3 n_audio_head,
// 4 n_audio_layer, 5 n_text_ctx, 6 n_text_state, 7 n_text_head, 8 n_text_layer, 9 n_mels,
// 10 ftype) of a complete file.
std::string with_header_field(std::string bytes, int index, std::int32_t value) {
    // The fields follow the four-byte magic as 32-bit integers, so index 9 lands at byte 40. The
    // string came in by value, which keeps the caller's good bytes intact for the next case.
    // Nothing checks its length: it must hold the whole header.
    std::memcpy(bytes.data() + 4 + 4 * index, &value, sizeof value);
    return bytes;
}

// Each of these made the engine allocate tensors the file does not hold (or abort on the weight
// type) instead of failing the load.
TEST(WhisperModelFile, HeaderThatDisagreesWithTheTensorsIsRefused) {
    TempDir dir;
    const std::string good = good_model(dir);
    struct Case {
        const char* name;
        int field;
        std::int32_t value;
        std::string want;
    };
    // Only one header field changes, so the file keeps its length and its tensors. A complete
    // model here has one encoder layer: declaring 2 makes block 1 missing, declaring 0 makes block
    // 0 unknown. The wider state is caught by comparing the audio and text sizes, before a tensor
    // is named.
    const Case cases[] = {
        {"huge audio context", 1, 1 << 28, "tensor 'encoder.positional_embedding' does not match the header's dimensions"},
        {"audio context off by one", 1, 1501, "tensor 'encoder.positional_embedding' does not match the header's dimensions"},
        {"vocabulary one larger", 0, 51865, "tensor 'decoder.token_embedding.weight' does not match the header's dimensions"},
        {"more mel bands", 9, 128, "tensor 'encoder.conv1.weight' does not match the header's dimensions"},
        {"wider state", 2, 128, "audio and text state sizes differ"},
        {"more encoder layers", 4, 2, "missing tensor 'encoder.blocks.1.attn.key.weight'"},
        {"no encoder layers", 4, 0, "unknown tensor 'encoder.blocks.0.mlp_ln.weight'"},
        {"absurd layer count", 8, 1 << 30, "implausible model dimensions in the header"},
        {"weight type the engine aborts on", 10, 4, "unknown weight type 4 in the header"},
        {"negative weight type", 10, -1, "unknown weight type -1 in the header"},
        {"f32 weights declared for f16 tensors", 10, 0,
         "tensor 'encoder.conv1.weight' does not match the header's dimensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.bin", with_header_field(good, c.field, c.value));
        const auto r = check_model_file(dir / "bad.bin");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }
}

// Only the failure is checked here, not its wording.
TEST(WhisperModelFile, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_FALSE(check_model_file(dir / "absent.bin"));
}

}  // namespace
