/*
 * Checks the step that scores transcripts by running wer.ts under tsx. Two tests look only at the
 * text handed to the script, which is the hypotheses JSON and the generated runner module. The
 * others call run_wer_harness with TMPDIR pointed at a folder of their own, so a run folder found
 * there afterwards can only come from that call. Two of them also replace PATH, once to hide tsx
 * and once to put a small shell script in its place.
 */
#include "app/bench/wer_harness.h"
#include "platform/subprocess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <regex>

#include "bench_score/run_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using bench_score_test::has_run_folder;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::write_file;
using testing_support::TempDir;

// Names the real scoring script and not a copy, so a change to its output format shows up in these
// tests.
std::filesystem::path harness() {
    return std::filesystem::path(testing_support::source_dir()) / "fixtures" / "voice" / "wer.ts";
}

// Clip b is given twice and its later text replaces "second", while a comes first in the output
// although it was passed in between. Quotes are escaped but ë stays as plain UTF-8. The byte 0xff
// never occurs in valid UTF-8, so that transcript is refused with the clip's id in the message.
TEST(BenchWerHarness, HypothesesAreSortedPrettyAndLastWins) {
    const auto text = bench::serialize_hypotheses({{"b", "second"}, {"a", "first \"quoted\""}, {"b", "Zoë again"}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "{\n  \"a\": \"first \\\"quoted\\\"\",\n  \"b\": \"Zoë again\"\n}");
    EXPECT_EQ(bench::serialize_hypotheses({}).value(), "{}");
    const auto bad = bench::serialize_hypotheses({{"a", "\xff"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the transcript of clip \"a\" is not valid UTF-8");
}

TEST(BenchWerHarness, RunnerImportsTheHarnessWithEscapes) {
    const std::string script = bench::wer_runner_script("/tmp/we\"ird\\dir/wer.ts");
    // The inner find gives the end of the first line and the outer one the end of the second; the
    // last + 1 keeps that newline, so exactly two lines are compared. The path holds a quote and a
    // backslash, and both must come out escaped to stay inside the JavaScript string.
    EXPECT_EQ(script.substr(0, script.find('\n', script.find('\n') + 1) + 1),
              "import { readFileSync } from \"node:fs\";\n"
              "import { realClips, corpusWer, hardSliceRecall, formatResultsTable } from "
              "\"/tmp/we\\\"ird\\\\dir/wer.ts\";\n");
    EXPECT_EQ(script.back(), '\n');
    EXPECT_NE(script.find("console.log(formatResultsTable([{ engineName, configLabel, microWer, hardSliceRecall: recall }]));\n"),
              std::string::npos);
}

TEST(BenchWerHarness, ScoresThroughTsx) {
    TempDir dir;
    const std::string tmp = (dir / "tmp").string();
    std::filesystem::create_directory(tmp);
    ScopedEnv tmpdir("TMPDIR", tmp);
    const std::string manifest = R"({"corpus_version": "1", "clips": [
        {"id": "a", "audio_path": "a.wav", "reference_text": "Open the door.", "language": "en-US",
         "hard_slice_tags": ["proper-noun"], "bias_terms": [{"term": "door"}], "placeholder": false},
        {"id": "b", "audio_path": "b.wav", "reference_text": "close it", "language": "en-US",
         "hard_slice_tags": [], "bias_terms": [], "placeholder": false}]})";
    // Clip a matches its three reference words once case and the full stop are ignored. Clip b has
    // no hypothesis, so its two words count as errors: 2 of 3 + 2 words is 40.0%. Only clip a
    // carries a hard slice tag, and its one term, "door", was heard, which gives 1/1.
    const auto out = bench::run_wer_harness(manifest, {{"a", "open the door"}}, harness(), "ggml-tiny.en.bin", "my label");
    ASSERT_TRUE(out) << out.error().chain();
    EXPECT_EQ(out->substr(0, out->find("| Engine")), "clips scored: 1/2\ncorpus micro-WER: 40.0%\n\n");
    EXPECT_NE(out->find("| ggml-tiny.en.bin | my label | 40.0% | 100.0% (1/1) |"), std::string::npos) << *out;
    EXPECT_FALSE(has_run_folder(tmp));
}

TEST(BenchWerHarness, HarnessFailureCarriesBothStreams) {
    TempDir dir;
    const std::string tmp = (dir / "tmp").string();
    std::filesystem::create_directory(tmp);
    ScopedEnv tmpdir("TMPDIR", tmp);
    const auto out = bench::run_wer_harness(R"({"corpus_version": "1", "clips": []})", {{"a", "x"}}, harness(), "e", "c");
    ASSERT_FALSE(out);
    // rfind with position 0 returns 0 only when the text starts with the given string. The start
    // is fixed, including the empty stdout part, while the script's own message is searched for
    // anywhere after it.
    EXPECT_EQ(out.error().chain().rfind("wer.ts scoring run failed (tsx exit status Some(1)):\nstdout:\n\nstderr:\n", 0), 0u)
        << out.error().chain();
    EXPECT_NE(out.error().chain().find("no non-placeholder clips in manifest -- nothing to score"), std::string::npos);
    EXPECT_FALSE(has_run_folder(tmp));
}

TEST(BenchWerHarness, MissingTsxIsReportedAndLeavesNothingBehind) {
    TempDir dir;
    const std::string tmp = (dir / "tmp").string();
    std::filesystem::create_directory(tmp);
    ScopedEnv tmpdir("TMPDIR", tmp);
    // This folder is never created, so the lookup on the next line must come back empty; that
    // confirms the setup before the error text is checked.
    ScopedEnv path("PATH", (dir / "empty-bin").string());
    EXPECT_EQ(platform::find_on_path("tsx"), std::nullopt);
    const auto out = bench::run_wer_harness("{}", {{"a", "x"}}, harness(), "e", "c");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().chain(),
              "`tsx` was not found on PATH -- bench score runs the scoring script (fixtures/voice/wer.ts) with it. "
              "Install it with `npm i -g tsx` or make sure it is on PATH, then retry.");
    EXPECT_FALSE(has_run_folder(tmp));
}

// The run folder is executed from, so it must be new and private: what another local user planted
// under the temporary folder with our prefix (a symlink to a folder they own, a folder holding
// their own run.mjs) is neither reused nor touched. A stand-in tsx records where it was run.
TEST(BenchWerHarness, RunFolderIsNewAndPrivate) {
    TempDir dir;
    const fs::path tmp = dir / "tmp";
    const fs::path bin = dir / "bin";
    const fs::path theirs = dir / "theirs";
    fs::create_directories(tmp);
    fs::create_directories(bin);
    fs::create_directories(theirs);
    write_file(theirs / "run.mjs", "planted");
    // The harness runs inside this process, so a folder name made of the prefix, the process id
    // and a counter would land on the two entries planted below.
    const std::string prefix = "quillet-voice-bench-score-" + std::to_string(::getpid()) + "-";
    fs::create_directory_symlink(theirs, tmp / (prefix + "0"));
    fs::create_directories(tmp / (prefix + "1"));
    write_file(tmp / (prefix + "1") / "run.mjs", "planted");
    const fs::path record = dir / "record.txt";
    const std::string to_record = " >> \"" + record.string() + "\"\n";
    // PATH will hold only the bin folder, so the script calls its tools by full path. It appends
    // the folder's mode and name, then the first six bytes of the runner, to the record. Only the
    // last echo reaches stdout, which is why the result is "table".
    write_file(bin / "tsx", "#!/bin/sh\nd=$(/usr/bin/dirname \"$1\")\n/usr/bin/stat -c '%a %n' \"$d\"" + to_record +
                                "/usr/bin/head -c 6 \"$1\"" + to_record + "echo" + to_record + "echo table\n");
    fs::permissions(bin / "tsx", fs::perms::owner_all);
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    ScopedEnv path("PATH", bin.string());

    for (int run = 0; run < 2; ++run) {
        const auto out = bench::run_wer_harness("{}", {{"a", "x"}}, harness(), "e", "c");
        ASSERT_TRUE(out) << out.error().chain();
        EXPECT_EQ(*out, "table\n");
    }
    // Each run: "{mode} {folder}" and the start of the runner script it found there.
    const std::string got = testing_support::read_file(record);
    // regex_match must cover the whole record, so exactly two runs are accepted. Mode 700 means
    // that the owner alone can enter the folder, and the two captured names are compared below.
    const std::regex runs("700 (" + tmp.string() + "/" + prefix + "[A-Za-z0-9]{6})\nimport\n" + "700 (" +
                          tmp.string() + "/" + prefix + "[A-Za-z0-9]{6})\nimport\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got, m, runs)) << got;
    const std::string first = m[1].str();
    const std::string second = m[2].str();
    EXPECT_NE(first, second);
    for (const auto& used : {first, second}) {
        EXPECT_NE(used, (tmp / (prefix + "0")).string());
        EXPECT_NE(used, (tmp / (prefix + "1")).string());
        EXPECT_FALSE(fs::exists(used));  // removed after the run
    }
    EXPECT_TRUE(fs::is_symlink(tmp / (prefix + "0")));
    EXPECT_EQ(testing_support::read_file(theirs / "run.mjs"), "planted");
    EXPECT_EQ(testing_support::read_file(tmp / (prefix + "1") / "run.mjs"), "planted");
    // One entry means that nothing was written through the planted symlink.
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 1);
}

}  // namespace
