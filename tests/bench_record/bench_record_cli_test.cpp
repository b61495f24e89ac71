// `quillet-voice bench record` run as a user would, its replies scripted on standard input.
// Enter-Enter takes are near-empty, which is exactly what the take check must flag.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "capture/virtual_mic.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::VirtualMic;
using testing_support::write_file;

class BenchRecord : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        mic_ = VirtualMic::start(why);
        if (!mic_) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && *ci != '\0') FAIL() << why;
            GTEST_SKIP() << why;
        }
        write_file(dir_ / "prompts.json", R"({"prompts": [
            {"id": "p1", "kind": "command", "text": "open the door", "direction": "say it fast"},
            {"id": "p2", "kind": "dictation", "text": "Ask Priya.", "hard_slice_tags": ["accented-en"],
             "bias_terms": [{"term": "Priya"}]},
            {"id": "p3", "kind": "dictation", "text": "never reached"}]})");
    }

    ProcessResult run(const std::vector<std::string>& extra, const std::string& replies) {
        std::vector<std::string> argv = {testing_support::quillet_binary(), "bench", "record", "--prompts",
                                         (dir_ / "prompts.json").string(), "--manifest", manifest(), "--audio-dir",
                                         (dir_ / "out" / "takes").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ProcessOptions opts;
        opts.env["HOME"] = dir_.path().string();
        opts.env["PULSE_SERVER"] = mic_->server();
        opts.env["PULSE_CLIENTCONFIG"] = mic_->client_config().string();
        opts.env["XDG_RUNTIME_DIR"] = mic_->runtime_dir().string();
        opts.env["QUILLET_VOICE_CRASH_DIR"] = (dir_ / "crashes").string();
        opts.stdin_text = replies;
        opts.cwd = dir_.path().string();
        return testing_support::run_process(argv, opts);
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
    EXPECT_EQ(out.rfind("quillet-voice bench record\n  prompts  : " + (dir_ / "prompts.json").string() +
                            " (3 selected of 3 total)\n",
                        0),
              0u)
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\nmic: .+ \\(\\d+ Hz, [12] ch\\)\n\n--- p1 \\[command\\] ---\n"
                                                  "direction: say it fast\nread aloud:\n  \"open the door\"\n\n")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("  take: 0\\.\\d\\ds, peak \\d+/32767, rms \\d+\\.\\d\n")));
    EXPECT_NE(out.find("s captured (< 0.3s) -- did recording actually start?"), std::string::npos);
    EXPECT_NE(out.find("  WARNING: this take looks SILENT (peak "), std::string::npos);
    EXPECT_NE(out.find("saved " + (dir_ / "out" / "takes" / "p1.wav").string() + " ("), std::string::npos);
    EXPECT_NE(out.find("skipped p2 -- will be offered again next run.\n"), std::string::npos);
    EXPECT_NE(out.find("q = quit session: \nsession done -- 1 take(s) recorded this run.\nprogress by hard-slice tag:\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("overall: 1/3 prompts recorded\n"), std::string::npos);

    const auto saved = nlohmann::json::parse(read_file(manifest()));
    EXPECT_EQ(saved["corpus_version"], "0.1.0-bench-record");
    ASSERT_EQ(saved["clips"].size(), 1u);
    const auto& clip = saved["clips"][0];
    EXPECT_EQ(clip["id"], "p1");
    EXPECT_EQ(clip["audio_path"], "takes/p1.wav");
    EXPECT_EQ(clip["placeholder"], false);
    EXPECT_FALSE(clip.contains("speaker_accent"));  // p1 is not tagged accented-en
    EXPECT_EQ(clip["notes"],
              "bench prompt kind: command (see fixtures/voice/prompts/README.md) | recording direction: say it fast");
    EXPECT_TRUE(fs::exists(dir_ / "out" / "takes" / "p1.wav"));

    // A second session skips p1 silently and offers p2 first.
    const auto again = run({}, "q\n");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.find("--- p1"), std::string::npos);
    EXPECT_NE(again.out.find("--- p2 [dictation] ---\ntags: accented-en\nread aloud:\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("session done -- 0 take(s) recorded this run."), std::string::npos);
}

TEST_F(BenchRecord, FiltersThatSelectNothingFail) {
    const auto r = run({"--only", "p2", "--kind", "command"}, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: no prompts matched the given --kind/--tag/--only filters\n");
    EXPECT_FALSE(fs::exists(manifest()));
}

}  // namespace
