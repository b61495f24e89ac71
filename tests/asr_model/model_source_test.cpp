#include "asr/model_source.h"

#include <gtest/gtest.h>

#include <sstream>

#include "asr/model_id.h"
#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

// Compared in full, final newline included, both for the stream passed in and for captured
// standard error.
const std::string WARNING =
    "warning: QUILLET_MODEL_BASE_URL is not https:// -- ignoring it and using the default source. Model downloads "
    "are https-only.\n";

// A rejected value does not stop the download: the result is the default base, just as if nothing
// had been set, and the warning is the only difference. An accepted value comes back untouched,
// even with its trailing slashes, since file_url() deals with those later.
TEST(ModelSource, ResolveBaseUrl) {
    const ModelSources sources{"https://mirror.example/voice", "https://repo.example/models"};
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string want;
        std::string want_warning;
    };
    const Case cases[] = {
        {"unset uses the mirror silently", std::nullopt, "https://mirror.example/voice", ""},
        {"empty counts as unset", std::string(""), "https://mirror.example/voice", ""},
        {"https kept unchanged", std::string("https://own.example/m//"), "https://own.example/m//", ""},
        {"http rejected with a warning", std::string("http://own.example/m"), "https://mirror.example/voice", WARNING},
        {"scheme is case-sensitive", std::string("HTTPS://own.example"), "https://mirror.example/voice", WARNING},
        {"no scheme at all", std::string("own.example"), "https://mirror.example/voice", WARNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stream for each case, so that a warning from one cannot be taken for output of the
        // next.
        std::ostringstream warnings;
        EXPECT_EQ(resolve_base_url_from(c.value, sources, warnings), c.want);
        EXPECT_EQ(warnings.str(), c.want_warning);
    }
}

// With an empty mirror the repository takes its place as the default, both for an unset value and
// for a rejected one.
TEST(ModelSource, DefaultWithoutMirrorIsTheRepository) {
    const ModelSources sources{"", "https://repo.example/models"};
    std::ostringstream warnings;
    EXPECT_EQ(resolve_base_url_from(std::nullopt, sources, warnings), "https://repo.example/models");
    EXPECT_EQ(resolve_base_url_from(std::string("http://x"), sources, warnings), "https://repo.example/models");
}

// Falling back is reserved for the default base. With a mirror configured, the mirror as base
// gives two sources, mirror first; any other base in the table, even the repository itself, gives
// a list of one, so a user's explicit choice is never silently replaced by another server.
TEST(ModelSource, DownloadSources) {
    const ModelSources with_mirror{"https://mirror.example/voice", "https://repo.example/models"};
    const ModelSources without_mirror{"", "https://repo.example/models"};
    struct Case {
        const char* name;
        std::string base;
        ModelSources sources;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"default falls back from mirror to repository", "https://mirror.example/voice", with_mirror,
         {"https://mirror.example/voice", "https://repo.example/models"}},
        {"a chosen base is tried alone", "https://own.example", with_mirror, {"https://own.example"}},
        {"the repository named explicitly is not the default", "https://repo.example/models", with_mirror,
         {"https://repo.example/models"}},
        {"no mirror: the repository alone", "https://repo.example/models", without_mirror,
         {"https://repo.example/models"}},
        {"no mirror, chosen base", "https://own.example", without_mirror, {"https://own.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download_sources(c.base, c.sources), c.want);
    }
}

TEST(ModelSource, FileUrlCollapsesTrailingSlashes) {
    struct Case {
        const char* base;
        const char* want;
    };
    const Case cases[] = {
        {"https://h/m", "https://h/m/ggml-tiny.en.bin"},
        {"https://h/m/", "https://h/m/ggml-tiny.en.bin"},
        {"https://h/m///", "https://h/m/ggml-tiny.en.bin"},
        {"https://h//m", "https://h//m/ggml-tiny.en.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(file_url(c.base, "ggml-tiny.en.bin"), c.want);
    }
}

TEST(ModelSource, BuiltInSourcesAreHttps) {
    const ModelSources s = built_in_sources();
    // rfind with position 0 can match only at the very start, which makes it a prefix test; it
    // returns 0 on a match and npos otherwise.
    EXPECT_EQ(s.repository.rfind("https://", 0), 0u) << s.repository;
    // An empty mirror is a valid configuration and means there is none, so it is not held to the
    // https rule.
    if (!s.mirror.empty()) {
        EXPECT_EQ(s.mirror.rfind("https://", 0), 0u) << s.mirror;
    }
}

TEST(ModelId, UrlHonoursTheVariable) {
    // Taken from the built-in sources rather than written out, so the test holds with or without a
    // mirror.
    const std::string default_base = built_in_sources().default_base();
    struct Case {
        const char* name;
        const char* value;  // nullptr: unset
        std::string want_tiny;
        bool warns;
    };
    const Case cases[] = {
        {"unset", nullptr, default_base + "/ggml-tiny.en.bin", false},
        {"empty", "", default_base + "/ggml-tiny.en.bin", false},
        {"https with trailing slashes", "https://models.example/x//", "https://models.example/x/ggml-tiny.en.bin", false},
        {"http ignored", "http://models.example/x", default_base + "/ggml-tiny.en.bin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ScopedEnv takes a pointer to a string, so the text needs a named variable that outlives
        // the call. The null test must come first, because a std::string cannot be built from a
        // null pointer.
        std::string v = c.value ? c.value : "";
        testing_support::ScopedEnv env("QUILLET_MODEL_BASE_URL", c.value ? &v : nullptr);
        // Capturing has to start before url() is called, because the warning goes to standard
        // error during that call.
        testing::internal::CaptureStderr();
        const std::string url = ModelId(ModelId::TinyEn).url();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(url, c.want_tiny);
        EXPECT_EQ(err, c.warns ? WARNING : "");
    }
}

// Pins the built-in names, size limits and digests. A replaced model file needs its entry and
// these literals changed together.
TEST(ModelId, Catalogue) {
    const ModelId tiny = ModelId::TinyEn, base = ModelId::BaseEn;
    EXPECT_EQ(tiny.file_name(), "ggml-tiny.en.bin");
    EXPECT_EQ(base.file_name(), "ggml-base.en.bin");
    EXPECT_EQ(tiny.entry().min_bytes, 70000000u);
    EXPECT_EQ(tiny.entry().max_bytes, 80000000u);
    EXPECT_EQ(base.entry().min_bytes, 140000000u);
    EXPECT_EQ(base.entry().max_bytes, 156000000u);
    EXPECT_TRUE(tiny.entry().size_fits(77704715));  // the published tiny.en file
    EXPECT_EQ(tiny.entry().sha256, "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f");
    EXPECT_EQ(base.entry().sha256, "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002");
    EXPECT_STREQ(tiny.arg_name(), "tiny.en");
    EXPECT_STREQ(base.debug_name(), "BaseEn");
    EXPECT_EQ(ModelId::ALL[0], ModelId::TinyEn);
}

}  // namespace
}  // namespace voice_asr_whisper

namespace {

TEST(ModelSource, UrlsAreShownWithoutTheirCredentials) {
    struct Case {
        const char* name;
        std::string url;
        std::string want;
    };
    const Case cases[] = {
        {"user and password", "https://user:pw@models.example/m", "https://***@models.example/m"},
        {"user alone", "https://user@models.example", "https://***@models.example"},
        {"at sign in the password", "https://u:p@ss@host:8443/m?x=1", "https://***@host:8443/m?x=1"},
        {"at sign in the path only", "https://host/m@2/x", "https://host/m@2/x"},
        {"at sign in the query only", "https://host?who=a@b", "https://host?who=a@b"},
        {"no credentials", "https://host/m", "https://host/m"},
        {"not a URL", "models@host", "models@host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_asr_whisper::url_for_display(c.url), c.want);
    }
}

}  // namespace
