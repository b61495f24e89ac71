/*
 * Covers a manifest's whole way between memory and disk: turning it into text, parsing that text
 * back, loading a file or starting afresh, and saving. The layout tests pin the exact text,
 * because the save and corpus tests compare files with the serializer's output. Errors are
 * compared as full chains where the wording is the program's own, and by a fragment or a cause
 * count where it comes from elsewhere. The save tests also check that a failure leaves no new file
 * and does not damage an old one.
 */
#include "app/bench/manifest.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/bench/json_text.h"
#include "support/temp_dir.h"

namespace {

using bench::Clip;
using bench::Manifest;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Sets every optional field, and holds accents, quotes and a tab so that the layout test shows
// which characters are escaped. The second bias term has no kind, to cover that gap as well.
Clip full_clip() {
    Clip c;
    c.id = "p01";
    c.audio_path = "audio/p01.wav";
    c.reference_text = "Ask Zoë about the café \"menu\"";
    c.language = "en-US";
    c.hard_slice_tags = {"proper-noun", "accented-en"};
    c.bias_terms = {{"Zoë", "person"}, {"café", std::nullopt}};
    c.speaker_accent = "en-IN";
    c.duration_s = 2.0;
    c.placeholder = false;
    c.notes = "tab\there";
    return c;
}

// Leaves every optional field unset and both lists empty. Other tests copy it and change the one
// field they are about.
Clip bare_clip() {
    Clip c;
    c.id = "p02";
    c.audio_path = "audio/p02.wav";
    c.reference_text = "open the terminal";
    c.language = "en-US";
    c.placeholder = true;
    return c;
}

TEST(BenchManifest, WritesTheFixedLayout) {
    const Manifest m{"0.1.0", "hand curated", {full_clip(), bare_clip()}};
    const auto text = bench::serialize_manifest(m);
    ASSERT_TRUE(text) << text.error();
    // Inside the raw string, \" and \t are two characters each, just as they stand in the file.
    // The second clip shows the rule for gaps: unset optional fields lose their key, while empty
    // lists stay as []. Accented letters are written as they are.
    EXPECT_EQ(*text, R"({
  "corpus_version": "0.1.0",
  "notes": "hand curated",
  "clips": [
    {
      "id": "p01",
      "audio_path": "audio/p01.wav",
      "reference_text": "Ask Zoë about the café \"menu\"",
      "language": "en-US",
      "hard_slice_tags": [
        "proper-noun",
        "accented-en"
      ],
      "bias_terms": [
        {
          "term": "Zoë",
          "kind": "person"
        },
        {
          "term": "café"
        }
      ],
      "speaker_accent": "en-IN",
      "duration_s": 2.0,
      "placeholder": false,
      "notes": "tab\there"
    },
    {
      "id": "p02",
      "audio_path": "audio/p02.wav",
      "reference_text": "open the terminal",
      "language": "en-US",
      "hard_slice_tags": [],
      "bias_terms": [],
      "placeholder": true
    }
  ]
})");
}

TEST(BenchManifest, EmptyManifestLayout) {
    const auto text = bench::serialize_manifest(Manifest{"1", std::nullopt, {}});
    ASSERT_TRUE(text) << text.error();
    // The unset notes leave no key behind, the empty list stays on one line, and the text ends at
    // the brace without a newline.
    EXPECT_EQ(*text, "{\n  \"corpus_version\": \"1\",\n  \"clips\": []\n}");
}

TEST(BenchManifest, DurationIsShortestRoundTrip) {
    struct Case {
        double value;
        const char* want;
    };
    // The text has the fewest digits that still give the same double, so a third needs sixteen
    // threes. Whole numbers get ".0" to stay recognisable as decimals, while very large or small
    // values switch to an exponent of at least two digits, as in 5e-07.
    const Case cases[] = {
        {2.0, "2.0"},         {0.1, "0.1"},         {3.7125, "3.7125"}, {0.0, "0.0"},
        {-0.0, "-0.0"},       {1.0 / 3.0, "0.3333333333333333"},        {1e20, "1e+20"},
        {123456.0, "123456.0"}, {5e-7, "5e-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(bench::format_json_double(c.value), c.want);
        // What is written reads back to the same double.
        EXPECT_EQ(std::stod(c.want), c.value);
    }
    // JSON has no form for infinity or NaN, so the formatter returns nothing and leaves the error
    // to its caller.
    EXPECT_EQ(bench::format_json_double(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(bench::format_json_double(std::nan("")), std::nullopt);
}

TEST(BenchManifest, ControlCharactersAreEscaped) {
    Clip c = bare_clip();
    c.reference_text = "a\x01" "b\\c\nd/e";
    const auto text = bench::serialize_manifest(Manifest{"1", std::nullopt, {c}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find(R"("reference_text": "a\u0001b\\c\nd/e")"), std::string::npos) << *text;
}

TEST(BenchManifest, RoundTripsThroughText) {
    Clip odd = bare_clip();
    // The sum is 0.30000000000000004, which comes back unequal if even one digit is dropped.
    odd.duration_s = 0.1 + 0.2;
    // An empty accent is still a value and must not come back as unset.
    odd.speaker_accent = "";
    const Manifest m{"v", std::nullopt, {full_clip(), odd}};
    const auto text = bench::serialize_manifest(m);
    ASSERT_TRUE(text) << text.error();
    const auto back = bench::parse_manifest(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
}

TEST(BenchManifest, ReadingRules) {
    // The input mixes the tolerated forms: null for an optional field reads as unset, unknown keys
    // are skipped at both levels, and the whole number 3 is accepted as a duration.
    const auto m = bench::parse_manifest(R"({"corpus_version": "1.2.0", "notes": null, "extra": {"x": 1},
      "clips": [{"id": "a", "audio_path": "a.wav", "reference_text": "r", "language": "en-US",
                 "hard_slice_tags": [], "bias_terms": [], "speaker_accent": null, "duration_s": 3,
                 "placeholder": false, "notes": null, "unknown": [1, 2]}]})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->notes, std::nullopt);
    ASSERT_EQ(m->clips.size(), 1u);
    EXPECT_EQ(m->clips[0].speaker_accent, std::nullopt);
    EXPECT_EQ(m->clips[0].duration_s, 3.0);
    EXPECT_FALSE(m->clips[0].placeholder);
    // A clip counts as real once its placeholder flag is false.
    EXPECT_EQ(bench::real_clips(*m).size(), 1u);
}

TEST(BenchManifest, ShapeErrors) {
    // Stops inside the clip object, after the language. Each text built on it must add the
    // remaining fields and close the clip, the list and the outer object.
    const std::string clip_head =
        R"({"corpus_version": "1", "clips": [{"id": "a", "audio_path": "a.wav", "reference_text": "r", "language": "l", )";
    struct Case {
        const char* name;
        std::string json;
        const char* want;
    };
    // A message names the place first, as in clips[0], and then the key; top-level fields have no
    // place. Null in a required list is a wrong type and not a missing field, and a repeated key
    // is refused rather than letting the last one win.
    const Case cases[] = {
        {"missing placeholder", clip_head + R"("hard_slice_tags": [], "bias_terms": []}]})",
         "missing field clips[0]: `placeholder`"},
        {"missing tags", clip_head + R"("bias_terms": [], "placeholder": true}]})",
         "missing field clips[0]: `hard_slice_tags`"},
        {"null tags", clip_head + R"("hard_slice_tags": null, "bias_terms": [], "placeholder": true}]})",
         "invalid type for clips[0]: `hard_slice_tags`: expected a list of strings, found null"},
        {"placeholder as text", clip_head + R"("hard_slice_tags": [], "bias_terms": [], "placeholder": "no"}]})",
         "invalid type for clips[0]: `placeholder`: expected a boolean, found a string"},
        {"duration as text",
         clip_head + R"("hard_slice_tags": [], "bias_terms": [], "duration_s": "2", "placeholder": true}]})",
         "invalid type for clips[0]: `duration_s`: expected a number, found a string"},
        {"repeated key in a clip",
         clip_head + R"("hard_slice_tags": [], "bias_terms": [], "placeholder": true, "placeholder": false}]})",
         "duplicate key `placeholder` in one object"},
        {"missing version", R"({"clips": []})", "missing field `corpus_version`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = bench::parse_manifest(c.json);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), c.want);
    }
    // A number beyond the double range is refused by the parser itself.
    const auto huge = bench::parse_manifest(
        clip_head + R"("hard_slice_tags": [], "bias_terms": [], "duration_s": 1e400, "placeholder": true}]})");
    ASSERT_FALSE(huge);
    // 1e400 lies beyond the largest double, about 1.8e308. Only a fragment is compared, since the
    // rest of the wording belongs to the JSON library.
    EXPECT_NE(huge.error().find("number overflow"), std::string::npos) << huge.error();
}

TEST(BenchManifest, MissingFileGivesFreshManifest) {
    TempDir dir;
    const auto path = dir / "sub" / "manifest.json";
    const auto m = bench::load_or_init_manifest(path, "0.1.0-bench-record");
    ASSERT_TRUE(m) << m.error().chain();
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(*m, (Manifest{"0.1.0-bench-record", std::nullopt, {}}));
    // Loading must leave the disk alone; folders are made only when saving.
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(BenchManifest, ExistingManifestKeepsItsVersion) {
    TempDir dir;
    write_file(dir / "manifest.json", R"({"corpus_version": "1.2.0", "clips": []})");
    // The second argument must lose to the version in the file.
    const auto m = bench::load_or_init_manifest(dir / "manifest.json", "0.1.0-bench-record");
    ASSERT_TRUE(m) << m.error().chain();
    EXPECT_EQ(m->corpus_version, "1.2.0");
}

TEST(BenchManifest, LoadErrors) {
    TempDir dir;
    const auto path = dir / "manifest.json";
    write_file(path, R"({"corpus_version": 2, "clips": []})");
    auto m = bench::load_or_init_manifest(path, "x");
    ASSERT_FALSE(m);
    // The chain joins the outer context and its cause with ": ", so the user sees both the path
    // and the field at fault.
    EXPECT_EQ(m.error().chain(), "parsing existing manifest " + path.string() +
                                     " as JSON: invalid type for `corpus_version`: expected a string, found a number");

    // A path that exists but cannot be read must be an error. Taken for a missing file, it would
    // give an empty manifest in place of an existing one.
    std::filesystem::create_directory(dir / "folder.json");
    m = bench::load_or_init_manifest(dir / "folder.json", "x");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().chain(), "reading manifest " + (dir / "folder.json").string() + ": Is a directory");
}

TEST(BenchManifest, SaveCreatesFoldersAndWritesExactText) {
    TempDir dir;
    // Two folder levels are missing, so creating just the last one would not be enough.
    const auto path = dir / "out" / "new" / "manifest.json";
    const Manifest m{"1", std::nullopt, {bare_clip()}};
    const auto saved = bench::save_manifest(path, m);
    ASSERT_TRUE(saved) << saved.error().chain();
    const std::string text = read_file(path);
    EXPECT_EQ(text, *bench::serialize_manifest(m));
    EXPECT_EQ(text.back(), '}');
    // Unset fields must be left out and not written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("speaker_accent"), std::string::npos);
    EXPECT_EQ(text.find("duration_s"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));

    // A second save replaces the whole content.
    const auto again = bench::save_manifest(path, Manifest{"1", std::nullopt, {}});
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(read_file(path), "{\n  \"corpus_version\": \"1\",\n  \"clips\": []\n}");

    // A manifest path without a folder part needs no folder.
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before the ASSERT
    // below, which could otherwise leave the test early and strand later tests in this folder.
    std::filesystem::current_path(dir.path());
    const auto bare = bench::save_manifest("plain.json", m);
    std::filesystem::current_path(old_cwd);
    ASSERT_TRUE(bare) << bare.error().chain();
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.json"));
}

TEST(BenchManifest, FailedWriteKeepsThePreviousManifest) {
    TempDir dir;
    const auto path = dir / "manifest.json";
    const std::string old_text = R"({"corpus_version": "old", "clips": []})";
    write_file(path, old_text);
    // A child whose files may not grow past 16 bytes stands in for a disk that fills up while
    // the new manifest is being written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The size limit is set in a child because it applies to a whole process. The child reports
    // through its exit status and leaves by _exit, so it neither runs destructors on the shared
    // temporary folder nor carries on with the remaining tests.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns the error "File too large" instead
        // of killing the child. The new manifest is far longer than 16 bytes.
        const struct rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto saved = bench::save_manifest(path, Manifest{"new", std::nullopt, {bare_clip()}});
        ::_exit(!saved && saved.error().chain() == "writing manifest " + path.string() + ": File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save must fail with the system's message";
    // The old content can survive only if the new text never goes straight into the existing file.
    EXPECT_EQ(read_file(path), old_text);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The one entry is manifest.json itself.
    EXPECT_EQ(entries, 1u) << "no temporary file may be left behind";
}

TEST(BenchManifest, SaveErrors) {
    TempDir dir;
    // A plain file stands where a folder is needed, so creating "sub" below it must fail.
    write_file(dir / "file", "x");
    const auto blocked = bench::save_manifest(dir / "file" / "sub" / "manifest.json", Manifest{"1", std::nullopt, {}});
    ASSERT_FALSE(blocked);
    // Checks the outer message alone; the cause carries the system's wording, so only its presence
    // is counted.
    EXPECT_EQ(blocked.error().message(), "creating manifest directory " + (dir / "file" / "sub").string());
    ASSERT_EQ(blocked.error().causes().size(), 1u);

    Clip nan_clip = bare_clip();
    nan_clip.duration_s = std::nan("");
    const auto nan_saved = bench::save_manifest(dir / "m.json", Manifest{"1", std::nullopt, {nan_clip}});
    ASSERT_FALSE(nan_saved);
    EXPECT_EQ(nan_saved.error().chain(), "serializing manifest to JSON: duration_s of clip \"p02\" is not a finite number");
    // The refused value must be found before any file appears under the final name.
    EXPECT_FALSE(std::filesystem::exists(dir / "m.json"));

    Clip bad_text = bare_clip();
    // C3 opens a two-byte character whose second byte is missing.
    bad_text.reference_text = "\xc3";
    const auto bad_saved = bench::save_manifest(dir / "m.json", Manifest{"1", std::nullopt, {bad_text}});
    ASSERT_FALSE(bad_saved);
    EXPECT_EQ(bad_saved.error().chain(), "serializing manifest to JSON: a reference text is not valid UTF-8");
}

}  // namespace
