// Importing a model file the user already has, through the same checks a download gets. Small
// files stand in for the models through the manager's catalogue settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "asr/model_digest.h"
#include "asr/model_manager.h"
#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::files_in;
using testing_support::TempDir;
using testing_support::write_file;

class ModelImport : public testing::Test {
protected:
    // The order matters: the source files must be on disk before their digests are taken for the
    // catalogue, and the catalogue must be complete before the manager is built from it.
    ModelImport() {
        write_file(tmp_ / "tiny-like.bin", tiny_body_);
        write_file(tmp_ / "base-like.bin", base_body_);
        ModelManager::Settings s;
        s.catalogue[0] = {"small-tiny.bin", 90, 110, *sha256_file_hex(tmp_ / "tiny-like.bin")};
        s.catalogue[1] = {"small-base.bin", 190, 210, *sha256_file_hex(tmp_ / "base-like.bin")};
        s.sources = {"", "https://127.0.0.1:1"};  // never contacted
        manager_.emplace(cache_, s);
    }

    // Members are initialised in this order: cache_ needs tmp_, and the constructor body needs
    // both texts. Destruction runs backwards, so the manager goes before the folder it works in.
    TempDir tmp_;
    const fs::path cache_ = tmp_ / "cache";  // created by the first import
    const std::string tiny_body_ = std::string(100, 't');
    const std::string base_body_ = std::string(200, 'b');
    std::optional<ModelManager> manager_;
};

TEST_F(ModelImport, MatchingFilesAreCopiedIn) {
    struct Case {
        const char* name;
        const char* source;
        std::optional<ModelId> given;
        ModelId want;
        const char* want_file;
    };
    const Case cases[] = {
        {"tiny recognised by its size", "tiny-like.bin", std::nullopt, ModelId::TinyEn, "small-tiny.bin"},
        {"base recognised by its size", "base-like.bin", std::nullopt, ModelId::BaseEn, "small-base.bin"},
        {"model named explicitly", "base-like.bin", ModelId::BaseEn, ModelId::BaseEn, "small-base.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases import the same base file. Starting without a cache makes each of them do a
        // real copy instead of finding the previous result.
        fs::remove_all(cache_);
        auto got = manager_->import_file(tmp_ / c.source, c.given);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->id, c.want);
        EXPECT_EQ(got->path, cache_ / c.want_file);
        EXPECT_EQ(read_file(got->path), read_file(tmp_ / c.source));
        EXPECT_TRUE(fs::exists(tmp_ / c.source)) << "the user's file stays where it was";
        // The exact listing also proves that no temporary file is left: only the model and its
        // ".verified" companion may remain.
        EXPECT_EQ(files_in(cache_), (std::vector<std::string>{c.want_file, std::string(c.want_file) + ".verified"}));
        EXPECT_TRUE(manager_->is_cached(c.want));
    }
}

TEST_F(ModelImport, ReplacesACachedFile) {
    fs::create_directories(cache_);
    // At 100 bytes this file lies within 90-110, so a check by size alone would accept it. The
    // import must overwrite it all the same.
    write_file(cache_ / "small-tiny.bin", std::string(100, 'x'));  // plausible size, wrong content
    auto got = manager_->import_file(tmp_ / "tiny-like.bin");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(read_file(cache_ / "small-tiny.bin"), tiny_body_);
}

TEST_F(ModelImport, FilesThatAreNotTheModelAreRefused) {
    // Also 100 bytes, so it passes the size check as the tiny model and can be refused only by its
    // digest.
    write_file(tmp_ / "same-size.bin", std::string(100, 'q'));
    write_file(tmp_ / "tiny.txt", "hello");
    const std::string tiny_digest = manager_->entry(ModelId::TinyEn).sha256;
    const std::string same_size = (tmp_ / "same-size.bin").string();
    const std::string small = (tmp_ / "tiny.txt").string();
    const std::string actual = *sha256_file_hex(tmp_ / "same-size.bin");
    struct Case {
        const char* name;
        std::string source;
        std::optional<ModelId> given;
        std::string want;
    };
    const Case cases[] = {
        {"size fits no model", small, std::nullopt,
         "model file not imported: " + small +
             " is 5 bytes, which fits neither small-tiny.bin (90-110 bytes) nor small-base.bin (190-210 bytes)"},
        {"size wrong for the named model", (tmp_ / "tiny-like.bin").string(), ModelId::BaseEn,
         "model file not imported: " + (tmp_ / "tiny-like.bin").string() +
             " is 100 bytes, outside the expected range (190, 210) of small-base.bin"},
        {"right size, wrong digest", same_size, std::nullopt,
         "model file not imported: " + same_size + " has SHA-256 " + actual + ", but the published small-tiny.bin has " +
             tiny_digest + "; it is a different or damaged file"},
        {"missing file", (tmp_ / "missing.bin").string(), std::nullopt,
         "model cache I/O error: No such file or directory"},
        {"a folder", tmp_.path().string(), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = manager_->import_file(c.source, c.given);
        ASSERT_FALSE(got);
        // An empty expectation, used for the folder, means that only the refusal is checked and
        // not its wording.
        if (!c.want.empty()) {
            EXPECT_EQ(got.error().display(), c.want);
        }
        // The cases share one cache that is not cleared between them, so a leftover from one would
        // also fail those after it.
        EXPECT_EQ(files_in(cache_), std::vector<std::string>{}) << "nothing may be left in the cache";
    }
}

}  // namespace
}  // namespace voice_asr_whisper
