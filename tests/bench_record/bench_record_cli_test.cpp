// `quillet-voice bench record` run as a user would, its replies scripted on standard input.
// Enter-Enter takes are near-empty, which is exactly what the take check must flag.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "capture/virtual_mic.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::VirtualMic;
using testing_support::write_file;

// Samples are interleaved by channel. The zero defaults double as the result for a file that
// cannot be opened.
struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<std::int16_t> samples;
};

// Gives no error of its own: an unreadable file yields rate 0 and no samples, which the callers'
// checks on rate and length then catch.
Wav read_wav(const fs::path& path) {
    Wav wav;
    // libsndfile wants the format field to be zero before it opens a WAV file for reading, hence
    // the empty braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return wav;
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.format = info.format;
    wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // The buffer is first sized from the header and then cut to the count actually read, so a
    // short file leaves no trailing zeros.
    wav.samples.resize(static_cast<std::size_t>(sf_read_short(f, wav.samples.data(), info.frames * info.channels)));
    sf_close(f);
    return wav;
}

// Adds in double because one full-scale sample squared is already about 1.07 billion, and two of
// them would overflow a 32-bit integer.
double energy(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t s : samples) sum += double(s) * double(s);
    return sum;
}

// The manifest's number form: shortest round trip, ".0" on whole numbers.
std::string json_number(double value) {
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back to the same value: 1.5
    // gives "1.5", while 2 gives "2" and needs the ".0" added below.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, res.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Gives each test its own temporary folder and virtual microphone. argv and options build the
// command line and surroundings of the real program; run uses both for a session whose replies are
// known in advance, while a test that must react to output starts a Process with them itself.
class BenchRecord : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        mic_ = VirtualMic::start(why);
        // A missing virtual microphone fails the test in CI and only skips it elsewhere. In both
        // cases the test body does not run, so the helpers may use mic_ without a check.
        if (!mic_) {
            if (testing_support::in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        // p1 has a direction but no tags, p2 has a tag and a bias term but no direction, and p3 is
        // there so that a session can end with work left.
        write_file(dir_ / "prompts.json", R"({"prompts": [
            {"id": "p1", "kind": "command", "text": "open the door", "direction": "say it fast"},
            {"id": "p2", "kind": "dictation", "text": "Ask Priya.", "hard_slice_tags": ["accented-en"],
             "bias_terms": [{"term": "Priya"}]},
            {"id": "p3", "kind": "dictation", "text": "never reached"}]})");
    }

    // The takes folder sits beside the manifest under "out", which is why clips are expected as
    // takes/p1.wav. Nothing creates "out" beforehand, so the program must do it.
    std::vector<std::string> argv(const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = {testing_support::quillet_binary(), "bench", "record", "--prompts",
                                         (dir_ / "prompts.json").string(), "--manifest", manifest(), "--audio-dir",
                                         (dir_ / "out" / "takes").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // HOME and the crash folder point into the temporary folder, and the sound variables lead to
    // the virtual microphone's server, so a run touches neither the user's files nor a real
    // device.
    ProcessOptions options(const std::string& replies) const {
        ProcessOptions opts;
        opts.env["HOME"] = dir_.path().string();
        opts.env["PULSE_SERVER"] = mic_->server();
        opts.env["PULSE_CLIENTCONFIG"] = mic_->client_config().string();
        opts.env["XDG_RUNTIME_DIR"] = mic_->runtime_dir().string();
        opts.env["QUILLET_VOICE_CRASH_DIR"] = (dir_ / "crashes").string();
        opts.stdin_text = replies;
        opts.cwd = dir_.path().string();
        return opts;
    }

    // All replies are handed over at once, and after the last one the program meets the end of
    // input.
    ProcessResult run(const std::vector<std::string>& extra, const std::string& replies) {
        return testing_support::run_process(argv(extra), options(replies));
    }

    std::string manifest() const { return (dir_ / "out" / "manifest.json").string(); }

    TempDir dir_;
    std::unique_ptr<VirtualMic> mic_;
};

TEST_F(BenchRecord, AcceptsSkipsAndEndsAtEndOfInput) {
    // p1: start, stop, accept. p2: start, stop, skip. p3: end of input at the start prompt.
    const auto r = run({"--speaker-accent", "en-IN"}, "\n\n\n\n\ns\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string& out = r.out;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the text.
    EXPECT_EQ(out.rfind("quillet-voice bench record\n  prompts  : " + (dir_ / "prompts.json").string() +
                            " (3 selected of 3 total)\n",
                        0),
              0u)
        << out;
    // A pattern is used because the device name and its rate depend on the sound server.
    EXPECT_TRUE(std::regex_search(out, std::regex("\nmic: .+ \\(\\d+ Hz, [12] ch\\)\n\n--- p1 \\[command\\] ---\n"
                                                  "direction: say it fast\nread aloud:\n  \"open the door\"\n\n")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("  take: 0\\.\\d\\ds, peak \\d+/32767, rms \\d+\\.\\d\n")));
    // The second Enter is already waiting when recording starts, so the take is both too short and
    // silent and must draw both warnings.
    EXPECT_NE(out.find("s captured (< 0.3s) -- did recording actually start?"), std::string::npos);
    EXPECT_NE(out.find("  WARNING: this take looks SILENT (peak "), std::string::npos);
    EXPECT_NE(out.find("saved " + (dir_ / "out" / "takes" / "p1.wav").string() + " ("), std::string::npos);
    EXPECT_NE(out.find("skipped p2 -- will be offered again next run.\n"), std::string::npos);
    // The line break after the last start prompt comes from the program, as there was no reply;
    // the end of input there ends the session normally.
    EXPECT_NE(out.find("q = quit session: \nsession done -- 1 take(s) recorded this run.\nprogress by hard-slice tag:\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("overall: 1/3 prompts recorded\n"), std::string::npos);

    const auto saved = nlohmann::json::parse(read_file(manifest()));
    EXPECT_EQ(saved["corpus_version"], "0.1.0-bench-record");
    // The skipped p2 must leave no entry, not even a placeholder.
    ASSERT_EQ(saved["clips"].size(), 1u);
    const auto& clip = saved["clips"][0];
    EXPECT_EQ(clip["id"], "p1");
    EXPECT_EQ(clip["audio_path"], "takes/p1.wav");
    EXPECT_EQ(clip["placeholder"], false);
    EXPECT_FALSE(clip.contains("speaker_accent"));  // p1 is not tagged accented-en
    // Kind and direction are joined by " | " into one note.
    EXPECT_EQ(clip["notes"],
              "bench prompt kind: command (see fixtures/voice/prompts/README.md) | recording direction: say it fast");
    EXPECT_TRUE(fs::exists(dir_ / "out" / "takes" / "p1.wav"));

    // A second session skips p1 silently and offers p2 first.
    const auto again = run({}, "q\n");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.find("--- p1"), std::string::npos);
    // A skip is not remembered: p2 comes up again, while p1 is passed over because its take is
    // already recorded.
    EXPECT_NE(again.out.find("--- p2 [dictation] ---\ntags: accented-en\nread aloud:\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("session done -- 0 take(s) recorded this run."), std::string::npos);
}

// A speaker reads the prompts into the microphone (espeak-ng speech played into the virtual
// microphone while the take runs): redo the first take, accept it, accept the second, then close
// the input at the third.
TEST_F(BenchRecord, RecordsSpokenTakes) {
    const fs::path speech = dir_ / "speech";
    // Makes one speech file per prompt from the same prompts.json, named after the prompt's id.
    const auto synth = testing_support::run_process(
        {"/bin/sh", testing_support::source_dir() + "/fixtures/voice/make_synthetic_takes.sh", speech.string(),
         (dir_ / "prompts.json").string()});
    ASSERT_EQ(synth.exit_code, 0) << synth.err;

    // Starts without replies, because each one has to wait until the program shows the matching
    // prompt.
    Process session(argv({"--speaker-accent", "en-IN"}), options(""));
    // Records one take and stops at the review prompt, so that the caller decides between accept
    // and redo.
    auto take = [&](const std::string& id) {
        ASSERT_TRUE(session.wait_for_stdout("[Enter] start recording   q = quit session: ", 30s)) << session.out();
        session.send("\n");
        // Speech may start only after this line appears, or its beginning would be missing from
        // the take.
        ASSERT_TRUE(session.wait_for_stdout("recording... [Enter] stop\n", 30s)) << session.out();
        std::string why;
        ASSERT_TRUE(mic_->play(speech / (id + ".wav"), why)) << why;
        session.send("\n");
        ASSERT_TRUE(session.wait_for_stdout("[Enter] accept   r = redo   s = skip this prompt   q = quit session: ", 30s))
            << session.out();
    };
    take("p1");
    // The capital letter is deliberate, as replies of one letter work in either case.
    session.send("R\n");
    ASSERT_TRUE(session.wait_for_stdout("redoing this take...\n", 30s)) << session.out();
    take("p1");
    session.send("\n");
    ASSERT_TRUE(session.wait_for_stdout("saved " + (dir_ / "out" / "takes" / "p1.wav").string() + " (", 30s));
    take("p2");
    session.send("\n");
    ASSERT_TRUE(session.wait_for_stdout("saved " + (dir_ / "out" / "takes" / "p2.wav").string() + " (", 30s));
    // Waits for the third prompt's start question, so that the closed input ends the session
    // between takes and not during one.
    ASSERT_TRUE(session.wait_for_stdout("[Enter] start recording   q = quit session: ", 30s));
    session.close_stdin();
    const auto r = session.finish(30s);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;  // neither short, silent nor clipped
    EXPECT_NE(r.out.find("session done -- 2 take(s) recorded this run.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("overall: 2/3 prompts recorded\n"), std::string::npos) << r.out;

    // The length of a take varies with timing, so it is worked out from the saved files and
    // inserted into the expected manifest.
    std::string durations[2];
    for (int i = 0; i < 2; ++i) {
        const std::string id = i == 0 ? "p1" : "p2";
        const Wav spoken = read_wav(speech / (id + ".wav"));
        const Wav got = read_wav(dir_ / "out" / "takes" / (id + ".wav"));
        EXPECT_EQ(got.rate, 16000) << id;
        EXPECT_EQ(got.channels, 1) << id;
        EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << id;
        // The whole utterance arrived: the take is at least as long and carries about its energy.
        ASSERT_FALSE(spoken.samples.empty());
        EXPECT_GE(got.samples.size(), spoken.samples.size()) << id;
        // Silence before and after the speech adds samples but hardly any energy, so the ratio
        // stays near 1. Losing more than half of the speech energy, or recording at one and a half
        // times the level (ratio 2.25), falls outside the bounds.
        const double ratio = energy(got.samples) / energy(spoken.samples);
        EXPECT_GT(ratio, 0.5) << id;
        EXPECT_LT(ratio, 2.0) << id;
        // Samples divided by the rate give seconds: 24000 samples make 1.5.
        durations[i] = json_number(static_cast<double>(got.samples.size()) / 16000.0);
    }

    // Compares the complete file. Only p2 has speaker_accent, because only p2 is tagged
    // accented-en, and it has no notes, being dictation without a direction. The redone p1 appears
    // once.
    EXPECT_EQ(testing_support::read_file(manifest()), R"json({
  "corpus_version": "0.1.0-bench-record",
  "clips": [
    {
      "id": "p1",
      "audio_path": "takes/p1.wav",
      "reference_text": "open the door",
      "language": "en-US",
      "hard_slice_tags": [],
      "bias_terms": [],
      "duration_s": )json" + durations[0] + R"json(,
      "placeholder": false,
      "notes": "bench prompt kind: command (see fixtures/voice/prompts/README.md) | recording direction: say it fast"
    },
    {
      "id": "p2",
      "audio_path": "takes/p2.wav",
      "reference_text": "Ask Priya.",
      "language": "en-US",
      "hard_slice_tags": [
        "accented-en"
      ],
      "bias_terms": [
        {
          "term": "Priya"
        }
      ],
      "speaker_accent": "en-IN",
      "duration_s": )json" + durations[1] + R"json(,
      "placeholder": false
    }
  ]
})json");
}

// What each reply to the review prompt does to a finished take, as typed by a user.
TEST_F(BenchRecord, ReviewReplies) {
    enum Outcome { Redo, Skip, Quit, Accept };
    // Single letters work in either case, but of the longer words only lower-case "quit" is known.
    // Anything else, such as "redo" or "skip", accepts the take just as Enter does.
    const std::pair<const char*, Outcome> cases[] = {
        {"r", Redo},   {"R", Redo},     {"s", Skip},      {"S", Skip},      {"q", Quit},   {"Q", Quit},
        {"quit", Quit}, {"QUIT", Accept}, {"redo", Accept}, {"skip", Accept}, {"", Accept},
    };
    for (const auto& [reply, outcome] : cases) {
        // A p1 accepted in an earlier round would count as recorded and not be offered again, and
        // its manifest would spoil the existence check.
        fs::remove_all(dir_ / "out");
        // Start, stop, the reply; the end of input then ends the session.
        const auto r = run({"--only", "p1"}, std::string("\n\n") + reply + "\n");
        ASSERT_EQ(r.exit_code, 0) << reply << "\n" << r.out << r.err;
        const bool saved = r.out.find("saved " + (dir_ / "out" / "takes" / "p1.wav").string()) != std::string::npos;
        EXPECT_EQ(saved, outcome == Accept) << reply;
        // Only an accepted take creates a manifest. After a redo, the input ends at the new start
        // prompt, so nothing is saved.
        EXPECT_EQ(fs::exists(manifest()), outcome == Accept) << reply;
        EXPECT_EQ(r.out.find("redoing this take...\n") != std::string::npos, outcome == Redo) << reply;
        EXPECT_EQ(r.out.find("skipped p1 -- will be offered again next run.\n") != std::string::npos, outcome == Skip)
            << reply;
        EXPECT_NE(r.out.find(std::string("session done -- ") + (outcome == Accept ? "1" : "0") +
                             " take(s) recorded this run.\n"),
                  std::string::npos)
            << reply << "\n" << r.out;
    }
}

TEST_F(BenchRecord, FiltersThatSelectNothingFail) {
    // p2 is a dictation prompt, so each filter matches something but no prompt passes both; this
    // shows that filters narrow each other.
    const auto r = run({"--only", "p2", "--kind", "command"}, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: no prompts matched the given --kind/--tag/--only filters\n");
    EXPECT_FALSE(fs::exists(manifest()));
}

// Refused before the microphone is opened, so no virtual microphone is needed.
TEST(BenchRecordIds, IdThatWouldEscapeTheAudioFolderIsRefused) {
    TempDir dir;
    // The bad id comes second, so the whole list has to be checked before the first prompt is
    // offered.
    write_file(dir / "prompts.json", R"({"prompts": [
        {"id": "fine", "kind": "dictation", "text": "a"},
        {"id": "../escape", "kind": "dictation", "text": "b"}]})");
    ProcessOptions opts;
    opts.env["HOME"] = dir.path().string();
    opts.env["QUILLET_VOICE_CRASH_DIR"] = (dir / "crashes").string();
    // Six Enters would be enough to start, stop and accept both takes, so a missing refusal would
    // leave files to find.
    opts.stdin_text = "\n\n\n\n\n\n";
    opts.cwd = dir.path().string();
    const auto r = testing_support::run_process(
        {testing_support::quillet_binary(), "bench", "record", "--prompts", (dir / "prompts.json").string(),
         "--manifest", (dir / "corpus" / "manifest.json").string(), "--audio-dir", (dir / "corpus" / "audio").string()},
        opts);
    EXPECT_EQ(r.exit_code, 1);
    // Not even the session header may appear before the refusal.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: prompt id \"../escape\" cannot name a take file: an id must not contain \"/\" or a NUL "
              "character, so that every take stays inside the audio folder\n");
    // A take named ../escape.wav in corpus/audio would land in corpus itself, so the missing
    // folder rules that out and shows that no manifest was begun.
    EXPECT_FALSE(fs::exists(dir / "corpus"));
    EXPECT_FALSE(fs::exists(dir / "escape.wav"));
}

}  // namespace
