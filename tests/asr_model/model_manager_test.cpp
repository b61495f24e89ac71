/*
 * Checks where a model manager keeps its files and when it counts a model as cached. The directory
 * comes from an environment variable or, failing that, from the XDG data folder, and choosing it
 * creates nothing on disk. A model counts as cached when a regular file of fitting size has its
 * name; the content is not looked at, which is why files of zeros serve as models here. A cached
 * model is then returned without trying any download source.
 */
#include "asr/model_manager.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Real-sized model files cost nothing as sparse files, and only their size matters here.
void sparse_file(const fs::path& p, std::uintmax_t size) {
    testing_support::write_file(p, "");
    fs::resize_file(p, size);
}

TEST(ModelManager, CreatePicksTheCacheDirectory) {
    TempDir tmp;
    const std::string data = (tmp / "data").string();
    // The final slash is part of the test: paths compare element by element, so "my models/" and
    // "my models" are unequal and a trimmed value would fail.
    const std::string explicit_dir = (tmp / "my models").string() + "/";
    const std::string empty;
    struct Case {
        const char* name;
        const std::string* model_dir;
        fs::path want;
    };
    const Case cases[] = {
        {"variable taken unchanged", &explicit_dir, explicit_dir},
        {"empty variable counts as unset", &empty, tmp / "data" / "quillet" / "models"},
        {"unset: the XDG data folder", nullptr, tmp / "data" / "quillet" / "models"},
    };
    ScopedEnv xdg("XDG_DATA_HOME", data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer leaves the variable unset for this round, while a pointer to an empty
        // string sets it to nothing. Both must lead to the same folder.
        ScopedEnv var("QUILLET_WHISPER_MODEL_DIR", c.model_dir);
        auto m = ModelManager::create();
        ASSERT_TRUE(m) << m.error().display();
        EXPECT_EQ(m->dir(), c.want);
        EXPECT_EQ(m->model_path(ModelId::BaseEn), c.want / "ggml-base.en.bin");
        EXPECT_FALSE(fs::exists(c.want)) << "create() must not create the directory";
    }
}

TEST(ModelManager, IsCachedLooksOnlyAtTheSize) {
    TempDir tmp;
    ModelManager m(tmp.path());
    const fs::path tiny = m.model_path(ModelId::TinyEn);
    struct Case {
        const char* name;
        std::optional<std::uintmax_t> size;  // nullopt: no file
        bool want;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"one byte below the range", 69999999, false},
        {"low end", 70000000, true},
        {"published size, content all zeros", 77704715, true},
        {"high end", 80000000, true},
        {"one byte above the range", 80000001, false},
        {"empty", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is not there is no error, so the first round passes through here
        // too.
        fs::remove(tiny);
        if (c.size) sparse_file(tiny, *c.size);
        EXPECT_EQ(m.is_cached(ModelId::TinyEn), c.want);
        // The tiny file must not make the other model look cached, whatever its size.
        EXPECT_FALSE(m.is_cached(ModelId::BaseEn));
    }
}

TEST(ModelManager, DirectoryUnderTheModelNameIsNotCached) {
    TempDir tmp;
    ModelManager m(tmp.path());
    fs::create_directories(m.model_path(ModelId::BaseEn));
    EXPECT_FALSE(m.is_cached(ModelId::BaseEn));
}

TEST(ModelManager, CachedModelIsReturnedWithoutNetwork) {
    TempDir tmp;
    // No source can be reached: any download attempt would fail.
    ModelManager::Settings s;
    s.sources = {"", "https://127.0.0.1:1"};
    ModelManager m(tmp.path(), s);
    // Within the base range of 140000000 to 156000000 bytes. The content is all zeros, so size
    // alone has to be enough for the early return.
    sparse_file(m.model_path(ModelId::BaseEn), 150000000);
    auto got = m.ensure_downloaded(ModelId::BaseEn);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, tmp.path() / "ggml-base.en.bin");
}

}  // namespace
}  // namespace voice_asr_whisper
