// `quillet-voice transcribe` run as a user would, against a generated model placed in a private
// model cache under the catalogue's file name (a cached file of plausible size is trusted without
// re-hashing, exactly as for a real download).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "make_test_model.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::quillet_binary;
using testing_support::run_process;
using testing_support::TempDir;

// A sine at 16 kHz, advancing 0.05 radians a sample (about 127 Hz). It comes close enough to its
// crest for rounding to reach the full amplitude: at i = 31 the sine is 0.9998, so amplitude 32
// gives 31.99, stored as 32. The silence test depends on that exact peak.
std::vector<std::int16_t> tone(double secs, double amplitude) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(std::llround(secs * 16000)));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(0.05 * static_cast<double>(i))));
    return pcm;
}

// A private home with a generated tiny.en-named model in the cache. The model is the small
// shape, padded into the catalogue's size range so decoding stays fast.
class Transcribe : public ::testing::Test {
protected:
    // Each engine pass over audible sound yields these five tokens, which is where the sentence
    // expected throughout the tests comes from. The tokens carry their own leading spaces. A
    // failed ASSERT here keeps the test body from running without a model.
    void SetUp() override {
        make_test_model::Script script;
        script.tokens = {" hello", " cursor", " dot", " ai", " world."};
        script.min_file_bytes = 72000000;
        fs::create_directories(dir_ / "models");
        ASSERT_TRUE(make_test_model::write_model(dir_ / "models" / "ggml-tiny.en.bin", make_test_model::small_shape(),
                                                 script));
    }

    // Builds the command as wrapper, binary, global --verbose, subcommand with its model, then the
    // test's own arguments. --verbose belongs before "transcribe"; the order of the others lets a
    // test append any option of the subcommand.
    ProcessResult run(std::vector<std::string> args, bool verbose = false) {
        std::vector<std::string> argv = wrapper_;
        argv.push_back(quillet_binary());
        if (verbose) argv.push_back("--verbose");
        argv.insert(argv.end(), {"transcribe", "--model", "tiny.en"});
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions opts;
        opts.env["HOME"] = dir_.path().string();
        opts.env["QUILLET_WHISPER_MODEL_DIR"] = (dir_ / "models").string();
        // Cleared so that the developer's own settings cannot change a result. The entries of env_
        // are applied after this loop and replace these, so a test can still set one of the same
        // names.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "QUILLET_VOICE_DICTIONARY_PATH",
                              "QUILLET_MODEL_BASE_URL", "QUILLET_VOICE_SETTINGS_PATH", "QUILLET_VOICE_CRASH_DIR",
                              "QUILLET_WHISPER_FLASH_ATTENTION", "QUILLET_WHISPER_ENCODER_WINDOW"})
            opts.env[v] = std::nullopt;
        for (const auto& [name, value] : env_) opts.env[name] = value;
        opts.cwd = dir_.path().string();
        return run_process(argv, opts);
    }

    // Paths relative to the private home, regular files only. Folders are left out, so creating an
    // empty one does not show up when two snapshots are compared.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir_.path()).string());
        return out;
    }

    std::string wav(const std::string& name, const std::vector<std::int16_t>& samples) {
        testing_support::write_pcm16_wav(dir_ / name, samples);
        return (dir_ / name).string();
    }

    TempDir dir_;
    std::vector<std::string> wrapper_;  // a program the binary runs under, such as prlimit
    // Kept between calls of run() within a test, so a later run sees the values of an earlier one
    // unless the test assigns the map anew.
    std::map<std::string, std::string> env_;
};

// A canonical 44-byte header for 16-bit mono PCM at `rate` whose data chunk declares `data_bytes`.
std::string pcm16_header(std::uint32_t rate, std::uint32_t data_bytes) {
    // The low `n` bytes of `v`, lowest first, whatever the host's byte order: le(16000, 4) is 80
    // 3E 00 00, since 16000 is 0x3E80.
    auto le = [](std::uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    return "RIFF" + le(36 + data_bytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
           le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(data_bytes, 4);
}

// Used with regex_match, so it has to cover all of stderr: a warning or any other line before the
// timing line makes the match fail.
const std::regex TIMING_LINE(
    R"(speech-end-to-text: \d+\.\d ms \(asr \d+\.\d ms \+ normalize \d+\.\d ms, over \d+\.\d\ds of audio\)\n$)");

// Files whose audio is far larger than memory allows, under a limit set with prlimit: the audio is
// measured in a pass that keeps nothing, so both are refused as silent and nothing is held (the
// whole-file conversion needed about 700 MB for the hour of silence, and ran out). The lying
// rate is kept small here for speed; the decoder's own test holds a larger one to a tighter limit.
TEST_F(Transcribe, LyingRateAndLongSilenceStayWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
    const fs::path lying = dir_ / "lying.wav";
    // 1000 bytes are 500 samples, and at a declared rate of 1 Hz they claim 500 seconds. Brought
    // to 16 kHz that would be 8,000,000 samples from a file of about 1 KB.
    testing_support::write_file(lying, pcm16_header(1, 1000) + std::string(1000, '\0'));
    const fs::path long_silence = dir_ / "an-hour.wav";
    // 115,200,000 bytes, computed in unsigned arithmetic and well inside the header's 32-bit size
    // fields.
    const std::uint32_t an_hour = 3600u * 16000u * 2u;
    testing_support::write_file(long_silence, pcm16_header(16000, an_hour));
    // The header was written alone and already declares the full length; extending the file to 44
    // + 115,200,000 bytes makes the two agree.
    fs::resize_file(long_silence, 44u + an_hour);  // sparse: nothing but zeros, no disk used
    // 256 << 20 is 268,435,456 bytes of address space for the program. The final "--" ends
    // prlimit's own options, so the binary and its flags are taken as the command to run. Both
    // files exist by now, and only run() uses the wrapper.
    wrapper_ = {"/usr/bin/prlimit", "--as=" + std::to_string(256u << 20), "--"};
    for (const fs::path& path : {lying, long_silence}) {
        SCOPED_TRACE(path.filename().string());
        const auto r = run({path.string()});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        // The whole message is compared, so a crash or an allocation failure under the limit
        // cannot pass for the refusal, even if it also exits with 1.
        EXPECT_EQ(r.err, "Error: " + path.string() +
                             " appears to be silent (peak amplitude 0 out of 32767) -- refusing to transcribe: "
                             "whisper.cpp hallucinates text on pure silence rather than failing, so this guard exists "
                             "to avoid shipping a fabricated transcript\n");
    }
}

// A valid header with an empty data chunk also has no peak, yet it must get its own message about
// zero samples and not the one about silence.
TEST_F(Transcribe, ZeroSampleFileFailsBeforeTheSilenceCheck) {
    const std::string path = wav("empty.wav", {});
    const auto r = run({path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: decoded zero audio samples from " + path + " -- is this a valid WAV file?\n");
}

// Pins both sides of the threshold: a peak of 32 is refused and 33 is transcribed. The refused run
// must leave stdout empty, so that nothing could be taken for a transcript.
TEST_F(Transcribe, SilenceGuardAtPeak32) {
    const std::string quiet = wav("quiet.wav", tone(1.0, 32.0));
    auto r = run({quiet});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + quiet +
                         " appears to be silent (peak amplitude 32 out of 32767) -- refusing to transcribe: whisper.cpp "
                         "hallucinates text on pure silence rather than failing, so this guard exists to avoid "
                         "shipping a fabricated transcript\n");

    r = run({wav("audible.wav", tone(1.0, 33.0)), "--no-dictionary"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Hello cursor.ai world.\n");
}

// The same audio and model give both texts, so the difference comes from the normalizer alone.
// Prose gets a capital letter and "cursor dot ai" joined to "cursor.ai"; the ai kind keeps the
// words as they were spoken.
TEST_F(Transcribe, AppKindSelectsTheNormalizerMode) {
    const std::string path = wav("speech.wav", tone(2.0, 3000.0));
    struct Case {
        const char* kind;
        std::string want;
    };
    const Case cases[] = {
        {"prose", "Hello cursor.ai world.\n"},
        {"ai", "hello cursor dot ai world.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto r = run({path, "--no-dictionary", "--app-kind", c.kind});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.want);
    }
}

TEST_F(Transcribe, StageTableOnlyWithVerboseTimingLineAlways) {
    const std::string path = wav("speech.wav", tone(2.0, 3000.0));
    auto r = run({path, "--no-dictionary"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, TIMING_LINE)) << r.err;
    EXPECT_NE(r.err.find("over 2.00s of audio"), std::string::npos);

    r = run({path, "--no-dictionary"}, true);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Has to match all of stderr, from the blank line before the table to the timing line. The
    // numbers are padded to seven places before the point, hence the class of spaces and digits.
    // The fixed values follow from the input: 2.00 s of tone, five scripted words, and no
    // corrections because no bias terms are given. The final `.*` cannot cross a line break, so
    // exactly one line may follow the table.
    const std::regex table(
        "\n-- stage timings \\(--verbose\\) --\n"
        "  model load/download : [ \\d]{7}\\.\\d ms\n"
        "  decode \\(capture\\)    : [ \\d]{7}\\.\\d ms\n"
        "  asr \\(whisper\\)       : [ \\d]{7}\\.\\d ms\n"
        "  normalize           : [ \\d]{7}\\.\\d ms\n"
        "  audio duration      :      2\\.00 s\n"
        "  detected_lang       : en\n"
        "  bias-layer-2 corrections applied: 0\n"
        "  words \\(per_word_conf\\): 5\n"
        "  whisper engine      : flash attention on, encoder window full\n"
        "speech-end-to-text: .*\n");
    EXPECT_TRUE(std::regex_match(r.err, table)) << r.err;
}

TEST_F(Transcribe, EngineSwitchesShowUnderVerboseAndUnknownValuesWarn) {
    const std::string path = wav("speech.wav", tone(2.0, 3000.0));
    struct Case {
        const char* name;
        std::string flash, window;
        std::string warnings;
        std::string shown;
    };
    const Case cases[] = {
        {"both switched", "0", "adaptive", "", "flash attention off, encoder window adaptive"},
        {"unknown values", "yes", "small",
         "warning: QUILLET_WHISPER_FLASH_ATTENTION is \"yes\", which is not one of 1 (on) or 0 (off) -- using the "
         "default, 1 (on)\n"
         "warning: QUILLET_WHISPER_ENCODER_WINDOW is \"small\", which is not one of full or adaptive -- using the "
         "default, full\n",
         "flash attention on, encoder window full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the whole map drops the values of the previous case.
        env_ = {{"QUILLET_WHISPER_FLASH_ATTENTION", c.flash}, {"QUILLET_WHISPER_ENCODER_WINDOW", c.window}};
        const auto r = run({path, "--no-dictionary"}, true);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "Hello cursor.ai world.\n");
        // The warnings have to come first on stderr, in this order. The next check searches from
        // where they end, so a further one fails the test. With no warnings expected, this
        // compares two empty strings and the search covers everything.
        EXPECT_EQ(r.err.substr(0, c.warnings.size()), c.warnings);
        EXPECT_EQ(r.err.find("warning", c.warnings.size()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n  whisper engine      : " + c.shown + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(Transcribe, WritesNothingButTheSeededDictionary) {
    const std::string path = wav("speech.wav", tone(1.0, 3000.0));
    // Taken after the WAV was written, so the input file is in both snapshots and only files made
    // by the program can differ.
    const auto before = files();
    auto r = run({path, "--no-dictionary"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files(), before);

    // Without --no-dictionary the first use creates the dictionary under HOME, as XDG_CONFIG_HOME
    // is unset. The text stays the same, so the freshly seeded file changes nothing in this
    // sentence.
    r = run({path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto want = before;
    want.insert(".config/quillet/dictionary.txt");
    EXPECT_EQ(files(), want);
    EXPECT_EQ(r.out, "Hello cursor.ai world.\n");
}

// The dictionary `--help` names is the file transcribing creates and reads, with and without
// XDG_CONFIG_HOME.
TEST_F(Transcribe, HelpNamesTheDictionaryItUses) {
    const std::string path = wav("speech.wav", tone(1.0, 3000.0));
    const std::string prefix = "Do not use your dictionary (";
    for (bool xdg : {false, true}) {
        SCOPED_TRACE(xdg ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
        // Set only in the second round and left in env_, so the help call and the transcription of
        // that round both see it.
        if (xdg) env_["XDG_CONFIG_HOME"] = (dir_ / "xdg").string();
        const auto help = run({"--help"});
        ASSERT_EQ(help.exit_code, 0);
        const std::size_t at = help.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << help.out;
        const std::size_t end = help.out.find(")\n", at);
        ASSERT_NE(end, std::string::npos) << help.out;
        // Cuts out what stands between the opening bracket and the closing one at the end of the
        // line. The prefix holds the opening bracket, so its length is added to the start and
        // taken off the count.
        const fs::path named = help.out.substr(at + prefix.size(), end - at - prefix.size());
        EXPECT_EQ(named, xdg ? dir_ / "xdg/quillet/dictionary.txt" : dir_ / ".config/quillet/dictionary.txt");
        // Shows that --help itself creates nothing, and that the file found after the next run was
        // made by that run. The second round expects another path, so the dictionary left by the
        // first does not get in the way.
        ASSERT_FALSE(fs::exists(named));

        const auto r = run({path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(named)) << named;
    }
}

TEST_F(Transcribe, BiasTermsCorrectUncertainWords) {
    make_test_model::Script script;
    script.tokens = {" deploy", " to", " kubernetis"};
    script.uncertain_token = 2;
    script.uncertain_probability = 0.5f;
    script.min_file_bytes = 72000000;
    // Replaces the model SetUp wrote under the same name. The token index counts from 0, so 2
    // marks " kubernetis", the one word the engine reports with probability 0.5 and so the one
    // open to correction.
    ASSERT_TRUE(make_test_model::write_model(dir_ / "models" / "ggml-tiny.en.bin", make_test_model::small_shape(),
                                             script));
    const std::string path = wav("speech.wav", tone(1.0, 3000.0));
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string want;
    };
    // "kubernetis" is close to "Kubernetes" and takes its spelling, while "kubectl" is there as a
    // term that must not be chosen. The second case has an empty piece between its commas that
    // must do no harm. In the third the matching term comes last, so it fails if a repeated option
    // keeps only the first. The code kind stays lower case and uncorrected although the right term
    // is given.
    const Case cases[] = {
        {"no terms", {}, "Deploy to kubernetis\n"},
        {"comma-separated with a blank piece", {"--bias-terms", "Kubernetes, ,kubectl"}, "Deploy to Kubernetes\n"},
        {"repeated option appends", {"--bias-terms", "kubectl", "--bias-terms", "Kubernetes"}, "Deploy to Kubernetes\n"},
        {"raw app kinds are never corrected", {"--bias-terms", "Kubernetes", "--app-kind", "code"}, "deploy to kubernetis\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {path, "--no-dictionary"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.want);
    }
}

TEST_F(Transcribe, LongFormWarningOnlyWithNoChunking) {
    const std::string path = wav("long.wav", tone(75.0, 3000.0));
    const std::string warning =
        "WARNING: 75s input exceeds the ~60s long-form threshold and --no-chunking is set. This build's whisper.cpp "
        "decode is known to silently drop large spans of content on long-form audio when transcribed in one call -- "
        "the transcript below may be INCOMPLETE, not just imperfect. Drop --no-chunking (the default) to use the "
        "auto-chunked decode path instead.\n";
    // The ai kind leaves the sentence in lower case and unjoined, so the repeats can be counted by
    // comparing plain text.
    auto r = run({path, "--no-dictionary", "--no-chunking", "--app-kind", "ai"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The warning has to stand at the very start of stderr, ahead of the timing line. 75 s spans
    // three passes of 30 s: 0 to 30, 30 to 60, and the remaining 15.
    EXPECT_EQ(r.err.substr(0, warning.size()), warning);
    // One engine call: the engine's three 30 s passes each yield the sentence.
    EXPECT_EQ(r.out, "hello cursor dot ai world. hello cursor dot ai world. hello cursor dot ai world.\n");

    r = run({path, "--no-dictionary", "--app-kind", "ai"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The same 75 s file is still over the threshold; without --no-chunking that alone must not
    // warn.
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
    // Nine 10 s windows, one sentence each.
    std::string nine;
    // The empty check puts a space between sentences but none before the first. Nine is one more
    // than the eight pieces that 75 s cut end to end into 10 s would give.
    for (int i = 0; i < 9; ++i) nine += std::string(nine.empty() ? "" : " ") + "hello cursor dot ai world.";
    EXPECT_EQ(r.out, nine + "\n");
}

}  // namespace
