// The committed corpus in fixtures/voice must always load with the program's own readers, and
// its manifest must be exactly what the writer would produce, so a recording session's first
// save does not reformat the whole file.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/bench/manifest.h"
#include "app/bench/prompts.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Built from the source folder, so the tests read the committed files whatever directory they are
// started in.
std::filesystem::path corpus_dir() { return std::filesystem::path(testing_support::source_dir()) / "fixtures" / "voice"; }

TEST(BenchCorpus, PromptSetCoversEveryKindAndHardSlice) {
    const auto prompts = bench::load_prompts(corpus_dir() / "prompts" / "prompts.json");
    ASSERT_TRUE(prompts) << prompts.error().chain();
    EXPECT_GE(prompts->size(), 40u);

    // Both sets gather values over all prompts and are checked after the loop, since coverage is a
    // property of the whole set and not of one prompt.
    std::set<bench::PromptKind> kinds;
    std::set<std::string> tags;
    for (const auto& p : *prompts) {
        SCOPED_TRACE(p.id);
        kinds.insert(p.kind);
        tags.insert(p.hard_slice_tags.begin(), p.hard_slice_tags.end());
        EXPECT_FALSE(p.text.empty());
        // Names and identifiers are only scoreable for recall when they are given as bias terms.
        const bool needs_terms = std::count(p.hard_slice_tags.begin(), p.hard_slice_tags.end(), "proper-noun") ||
                                 std::count(p.hard_slice_tags.begin(), p.hard_slice_tags.end(), "code-identifier");
        if (needs_terms) {
            EXPECT_FALSE(p.bias_terms.empty());
        }
        // A bias term must appear in the text letter for letter; a different spelling or capital
        // fails here.
        for (const auto& term : p.bias_terms) {
            EXPECT_NE(p.text.find(term.term), std::string::npos) << term.term;
        }
    }
    // Dictation, command and adversarial must each occur at least once.
    EXPECT_EQ(kinds.size(), 3u);
    for (const char* tag : {"proper-noun", "code-identifier", "accented-en", "whispered"}) {
        EXPECT_TRUE(tags.count(tag)) << tag;
    }
}

TEST(BenchCorpus, ManifestListsEveryPromptAsPlaceholder) {
    const auto prompts = bench::load_prompts(corpus_dir() / "prompts" / "prompts.json");
    ASSERT_TRUE(prompts) << prompts.error().chain();
    const auto path = corpus_dir() / "manifest.json";
    // The version argument matters only when the file is missing.
    const auto manifest = bench::load_or_init_manifest(path, "unused");
    ASSERT_TRUE(manifest) << manifest.error().chain();
    // Needed because a missing file loads without error as a fresh, empty manifest.
    ASSERT_TRUE(std::filesystem::exists(path));

    EXPECT_TRUE(bench::real_clips(*manifest).empty());
    // Stops the test on a mismatch, because the loop uses one index for both lists. It also means
    // that clips must stand in the same order as the prompts.
    ASSERT_EQ(manifest->clips.size(), prompts->size());
    for (std::size_t i = 0; i < prompts->size(); ++i) {
        const auto& p = (*prompts)[i];
        const auto& c = manifest->clips[i];
        SCOPED_TRACE(p.id);
        EXPECT_EQ(c.id, p.id);
        // Prompt p01, for example, must be listed as audio/p01.wav.
        EXPECT_EQ(c.audio_path, "audio/" + p.id + ".wav");
        EXPECT_EQ(c.reference_text, p.text);
        EXPECT_EQ(c.language, p.language);
        EXPECT_EQ(c.hard_slice_tags, p.hard_slice_tags);
        EXPECT_EQ(c.bias_terms, p.bias_terms);
        EXPECT_TRUE(c.placeholder);
        EXPECT_EQ(c.duration_s, std::nullopt);
    }
    // Compares the raw text, so a changed indent, a different key order or an added final newline
    // fails even when the parsed content is equal.
    EXPECT_EQ(testing_support::read_file(path), *bench::serialize_manifest(*manifest));
}

}  // namespace
