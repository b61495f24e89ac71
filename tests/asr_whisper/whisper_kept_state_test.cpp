#include "asr/whisper_kept_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using voice_asr_whisper::choose_state;
using voice_asr_whisper::KeptStateLayout;

// A kept state serves a decode only if every attention frame the decode reads is one it writes
// or one no decode wrote since the state was fresh: same block, at least the widest context so
// far (a narrower decode is widened to it, within the slack).
TEST(KeptEngineState, ServesADecodeOnlyWhenNothingEarlierCanBeRead) {
    struct Case {
        const char* name;
        std::optional<KeptStateLayout> kept;
        int wanted;
        bool flash;
        bool keep;
        int audio_ctx;
        KeptStateLayout after;
    };
    const Case cases[] = {
        {"no state yet", std::nullopt, 350, true, false, 350, {512, 350}},
        {"wider in the same block", KeptStateLayout{512, 340}, 367, true, true, 367, {512, 367}},
        {"the same context", KeptStateLayout{512, 367}, 367, true, true, 367, {512, 367}},
        {"a little narrower: widened", KeptStateLayout{512, 367}, 340, true, true, 367, {512, 367}},
        {"at the slack", KeptStateLayout{512, 404}, 340, true, true, 404, {512, 404}},
        {"narrower beyond the slack", KeptStateLayout{512, 405}, 340, true, false, 340, {512, 340}},
        {"another block, narrower", KeptStateLayout{768, 520}, 500, true, false, 500, {512, 500}},
        {"another block, wider", KeptStateLayout{512, 500}, 520, true, false, 520, {768, 520}},
        {"a block's last frame", KeptStateLayout{256, 200}, 256, true, true, 256, {256, 256}},
        {"the whole context", KeptStateLayout{1536, 1500}, 1500, true, true, 1500, {1536, 1500}},
        {"no flash attention: the same context", KeptStateLayout{500, 500}, 500, false, true, 500, {500, 500}},
        {"no flash attention: any other", KeptStateLayout{367, 367}, 340, false, false, 340, {340, 340}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = choose_state(c.kept, c.wanted, c.flash);
        EXPECT_EQ(choice.keep, c.keep);
        EXPECT_EQ(choice.audio_ctx, c.audio_ctx);
        EXPECT_EQ(choice.layout, c.after);
    }
}

}  // namespace
