/*
 * Builds errors of six kinds in a table and compares both text forms of each with literals: the
 * full sentence from display() and the bare kind name from debug_name(). The sentences are
 * compared whole, so a change of wording, punctuation or number format has to be repeated here.
 */
#include "asr/model_error.h"

#include <gtest/gtest.h>

namespace voice_asr_whisper {
namespace {

TEST(ModelError, DisplayAndDebugNames) {
    // Two different letters make swapped digests show up in the message; 64 is the length of a
    // SHA-256 in hex.
    const std::string digest_a(64, 'a'), digest_b(64, 'b');
    struct Case {
        ModelError error;
        const char* debug;
        std::string want;
    };
    const Case cases[] = {
        {{ModelError::NoCacheDir{}},
         "NoCacheDir",
         "could not resolve a platform data dir for the model cache; set QUILLET_WHISPER_MODEL_DIR or pass an "
         "explicit path"},
        {{ModelError::Io{"Permission denied"}}, "Io", "model cache I/O error: Permission denied"},
        {{ModelError::Http{"The requested URL returned error: 404"}},
         "Http",
         "model download failed: The requested URL returned error: 404"},
        {{ModelError::SizeMismatch{{70000000, 80000000}, 1234}},
         "SizeMismatch",
         "downloaded model size 1234 bytes is outside the expected range (70000000, 80000000); download was likely "
         "truncated or corrupted"},
        {{ModelError::ShaMismatch{digest_a, digest_b}},
         "ShaMismatch",
         "downloaded model SHA-256 mismatch: expected " + digest_a + ", got " + digest_b +
             "; refusing to use this file (it was deleted). This means either a corrupted download or a substituted "
             "file -- do not retry blindly, verify the source."},
        {{ModelError::ImportRejected{"x is 3 bytes"}}, "ImportRejected", "model file not imported: x is 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.display(), c.want);
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.error.debug_name(), c.debug);
    }
}

}  // namespace
}  // namespace voice_asr_whisper
