// `quillet-voice bench score` run as a user would: a generated model whose decoder always says
// "Open the door." in a private model cache, a manifest in a temporary folder, and the real
// fixtures/voice/wer.ts under tsx.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "make_test_model.h"
#include "bench_score/run_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace {

using bench_score_test::has_run_folder;
namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::quillet_binary;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;

// 16 kHz mono PCM16 WAV of a quiet tone (the scripted model ignores what it hears).
void write_tone_wav(const fs::path& path) {
    std::vector<std::int16_t> pcm(16000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(3000 * std::sin(0.05 * static_cast<double>(i))));
    testing_support::write_pcm16_wav(path, pcm);
}

std::string clip(const std::string& id, const std::string& text, bool placeholder, const std::string& extra = "") {
    return R"({"id": ")" + id + R"(", "audio_path": "audio/)" + id + R"(.wav", "reference_text": ")" + text +
           R"(", "language": "en-US", "hard_slice_tags": [)" + extra + R"(], "bias_terms": [{"term": "door"}], "placeholder": )" +
           (placeholder ? "true" : "false") + "}";
}

class BenchScore : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_model::Script script;
        script.tokens = {" Open", " the", " door."};
        script.min_file_bytes = 72000000;
        fs::create_directories(dir_ / "models");
        fs::create_directories(dir_ / "tmp");
        fs::create_directories(dir_ / "corpus" / "audio");
        ASSERT_TRUE(make_test_model::write_model(dir_ / "models" / "ggml-tiny.en.bin", make_test_model::small_shape(), script));
    }

    ProcessResult run(std::vector<std::string> args, std::optional<std::string> path_var = std::nullopt,
                      bool verbose = false) {
        std::vector<std::string> argv = {quillet_binary()};
        if (verbose) argv.push_back("--verbose");
        argv.insert(argv.end(), {"bench", "score", "--model", "tiny.en"});
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions opts;
        opts.env["HOME"] = dir_.path().string();
        opts.env["TMPDIR"] = (dir_ / "tmp").string();
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = (dir_ / "models").string();
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "QUILLET_VOICE_DICTIONARY_PATH",
                              "QUILLET_MODEL_BASE_URL", "QUILLET_VOICE_CRASH_DIR", "QUILLET_WHISPER_FLASH_ATTENTION",
                              "QUILLET_WHISPER_ENCODER_WINDOW", "QUILLET_TRANSCRIBE_WHILE_SPEAKING"})
            opts.env[v] = std::nullopt;
        if (path_var) opts.env["PATH"] = *path_var;
        for (const auto& [name, value] : env_) opts.env[name] = value;
        opts.cwd = dir_.path().string();
        return run_process(argv, opts);
    }

    std::string harness() const { return (fs::path(testing_support::source_dir()) / "fixtures" / "voice" / "wer.ts").string(); }
    std::string manifest() const { return (dir_ / "corpus" / "manifest.json").string(); }

    // Clips a and c are real takes, b is a real clip whose file is not a WAV, p a placeholder.
    void write_corpus() {
        write_file(manifest(), R"({"corpus_version": "1", "clips": [)" + clip("a", "Open the door.", false, R"("proper-noun")") +
                                   ", " + clip("b", "close the door", false) + ", " + clip("p", "never recorded", true) +
                                   ", " + clip("c", "open the window", false) + "]}");
        write_tone_wav(dir_ / "corpus" / "audio" / "a.wav");
        write_file(dir_ / "corpus" / "audio" / "b.wav", "not a wav file");
        write_tone_wav(dir_ / "corpus" / "audio" / "c.wav");
    }

    TempDir dir_;
    std::map<std::string, std::string> env_;
};

TEST_F(BenchScore, ScoresRealClipsAndWarnsAboutUndecodableOnes) {
    write_corpus();
    const auto r = run({"--manifest", manifest(), "--wer-harness", harness()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string b_path = (dir_ / "corpus" / "audio" / "b.wav").string();
    EXPECT_NE(r.err.find("warning: skipping clip \"b\" -- could not decode " + b_path + ": "), std::string::npos) << r.err;
    // a is right, b is missing (3 words deleted), c has one substitution: (0 + 3 + 1) / 9 words.
    EXPECT_EQ(r.out.substr(0, r.out.find("| Engine")), "clips scored: 2/3\ncorpus micro-WER: 44.4%\n\n") << r.out;
    EXPECT_NE(r.out.find("| ggml-tiny.en.bin | local ggml-tiny.en.bin, bias layer 2, flash attention on, encoder window "
                         "full | 44.4% | 100.0% (1/1) |"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(has_run_folder(dir_ / "tmp"));
}

// A clip may name audio outside the manifest's folder (a take recorded elsewhere is stored as an
// absolute path), but a NUL would make the file opened differ from the one the clip names.
TEST_F(BenchScore, AudioPathsOutsideTheFolderAreReadAndNulIsRefused) {
    write_corpus();
    const fs::path elsewhere = dir_ / "elsewhere" / "e.wav";
    fs::create_directories(elsewhere.parent_path());
    write_tone_wav(elsewhere);
    std::string far = clip("e", "Open the door.", false);
    far.replace(far.find("audio/e.wav"), 11, elsewhere.string());
    std::string nul = clip("n", "Open the door.", false);
    nul.replace(nul.find("audio/n.wav"), 11, "audio/a.wav\\u0000../../x");
    write_file(manifest(), R"({"corpus_version": "1", "clips": [)" + clip("a", "Open the door.", false) + ", " + far +
                               ", " + nul + "]}");
    const auto r = run({"--manifest", manifest(), "--wer-harness", harness()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: skipping clip \"n\" -- its audio_path \"audio/a.wav\\0../../x\" contains a NUL "
                         "character\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("skipping clip \"e\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("clips scored: 2/3\n", 0), 0u) << r.out;
}

TEST_F(BenchScore, VerboseShowsEachTranscriptTheEngineSwitchesAndLabelOverrides) {
    write_corpus();
    env_ = {{"QUILLET_WHISPER_FLASH_ATTENTION", "0"}, {"QUILLET_WHISPER_ENCODER_WINDOW", "adaptive"}};
    const auto r = run({"--manifest", manifest(), "--wer-harness", harness(), "--config-label", "custom | label"},
                       std::nullopt, true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("whisper engine: flash attention off, encoder window adaptive\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  a -> \"Open the door.\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  c -> \""), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("| ggml-tiny.en.bin | custom \\| label | "), std::string::npos) << r.out;
}

TEST_F(BenchScore, OnlyPlaceholdersFailsBeforeAnyModelWork) {
    write_file(manifest(), R"({"corpus_version": "1", "clips": [)" + clip("p", "x", true) + "]}");
    fs::remove(dir_ / "models" / "ggml-tiny.en.bin");
    const auto r = run({"--manifest", manifest(), "--wer-harness", harness()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + manifest() +
                         " has zero non-placeholder clips -- nothing to score. Run `quillet-voice bench record` first.\n");
}

TEST_F(BenchScore, WrongHarnessIsReportedAfterTranscription) {
    write_corpus();
    const std::string missing = (dir_ / "nowhere" / "wer.ts").string();
    const auto r = run({"--manifest", manifest(), "--wer-harness", missing});
    EXPECT_EQ(r.exit_code, 1);
    // The per-clip warning shows the clips were transcribed first.
    EXPECT_NE(r.err.find("warning: skipping clip \"b\""), std::string::npos);
    EXPECT_NE(r.err.find("Error: resolving " + missing + ": No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(has_run_folder(dir_ / "tmp"));
}

TEST_F(BenchScore, MissingTsxFailsWithInstallHint) {
    write_corpus();
    const auto r = run({"--manifest", manifest(), "--wer-harness", harness()}, (dir_ / "no-bin").string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: `tsx` was not found on PATH -- bench score runs the scoring script "
                         "(fixtures/voice/wer.ts) with it. Install it with `npm i -g tsx`"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(has_run_folder(dir_ / "tmp"));
}

// The import line's escaping of backslashes is checked in wer_harness_test; a real backslash in a
// folder name cannot be imported by Node at all (its resolver reads it as a separator).
TEST_F(BenchScore, HarnessPathWithQuote) {
    write_corpus();
    const fs::path odd = dir_ / "we\"ird dir";
    fs::create_directories(odd);
    fs::copy_file(harness(), odd / "wer.ts");
    const auto r = run({"--manifest", manifest(), "--wer-harness", (odd / "wer.ts").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("clips scored: 2/3\n", 0), 0u) << r.out;
}

// The committed corpus with every clip recorded: espeak-ng speech made from the committed prompts
// by the project's own script, the committed manifest with its placeholders turned into takes.
TEST_F(BenchScore, ScoresTheCorpusSpokenBySpeechSynthesis) {
    const fs::path voice = fs::path(testing_support::source_dir()) / "fixtures" / "voice";
    const auto synth = run_process({"/bin/sh", (voice / "make_synthetic_takes.sh").string(),
                                    (dir_ / "corpus" / "audio").string()});
    ASSERT_EQ(synth.exit_code, 0) << synth.err;
    auto corpus = nlohmann::ordered_json::parse(testing_support::read_file(voice / "manifest.json"));
    std::vector<std::string> ids;
    for (auto& c : corpus["clips"]) {
        c["placeholder"] = false;
        ids.push_back(c["id"].get<std::string>());
    }
    ASSERT_GE(ids.size(), 40u);
    write_file(manifest(), corpus.dump(2));

    const auto r = run({"--manifest", manifest(), "--wer-harness", harness()}, std::nullopt, true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    for (const auto& id : ids) EXPECT_NE(r.err.find("  " + id + " -> \"Open the door.\"\n"), std::string::npos) << id;
    const std::string n = std::to_string(ids.size());
    EXPECT_EQ(r.out.rfind("clips scored: " + n + "/" + n + "\ncorpus micro-WER: ", 0), 0u) << r.out;
    // One column per hard-slice tag the corpus uses.
    for (const char* tag : {"proper-noun", "code-identifier", "accented-en", "whispered"})
        EXPECT_NE(r.out.find(tag), std::string::npos) << tag << "\n" << r.out;
    EXPECT_FALSE(has_run_folder(dir_ / "tmp"));

    // In pieces, as live dictation recognises while the user speaks, on the first clips and a
    // whispered one: each short take is one piece, so the words are the same, and the label says so.
    nlohmann::ordered_json some = corpus;
    some["clips"] = nlohmann::ordered_json::array();
    bool whispered = false;
    for (std::size_t i = 0; i < corpus["clips"].size(); ++i) {
        const auto& c = corpus["clips"][i];
        const auto& tags = c["hard_slice_tags"];
        const bool is_whispered = std::find(tags.begin(), tags.end(), "whispered") != tags.end();
        if (i < 3 || (is_whispered && !whispered)) some["clips"].push_back(c);
        whispered = whispered || is_whispered;
    }
    ASSERT_EQ(some["clips"].size(), 4u);
    write_file(manifest(), some.dump(2));
    env_ = {{"QUILLET_TRANSCRIBE_WHILE_SPEAKING", "1"}};
    const auto pieces = run({"--manifest", manifest(), "--wer-harness", harness()}, std::nullopt, true);
    ASSERT_EQ(pieces.exit_code, 0) << pieces.err;
    EXPECT_EQ(pieces.err.find("warning"), std::string::npos) << pieces.err;
    for (const auto& c : some["clips"])
        EXPECT_NE(pieces.err.find("  " + c["id"].get<std::string>() + " -> \"Open the door.\"\n"), std::string::npos)
            << c["id"];
    EXPECT_NE(pieces.err.find("whisper engine: flash attention on, encoder window full, transcribe while speaking\n"),
              std::string::npos)
        << pieces.err;
    EXPECT_EQ(pieces.out.rfind("clips scored: 4/4\ncorpus micro-WER: ", 0), 0u) << pieces.out;
    EXPECT_NE(pieces.out.find("encoder window full, transcribe while speaking |"), std::string::npos) << pieces.out;
}

}  // namespace
