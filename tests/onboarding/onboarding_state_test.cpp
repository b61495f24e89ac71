/*
 * Pins down the text file behind the wizard's counters and the rule that picks the step to show.
 * The fixture points the home, config and override variables into a temporary folder. Text is
 * written there, load parses it, counts changes a number in memory and save writes it back, after
 * which the whole file is compared. live_inputs joins the stored welcome count with the state of
 * the desktop and the model cache, and current_step turns those four flags into a step.
 */
#include <gtest/gtest.h>

#include "app/onboarding/gate_model.h"
#include "app/onboarding/onboarding_state.h"
#include "support/temp_dir.h"

using onboarding::LiveInputs;
using onboarding::OnboardingState;
using onboarding::OnboardingStep;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const std::string HEADER =
    "# quillet-voice onboarding funnel counters -- local only, no telemetry backend.\n"
    "# Safe to inspect (`cat`) or reset (delete this file) at any time.\n"
    "\n";

// The ten counters in the order save appends them: step by step, reached before completed. The
// header is left out because save adds it only in some cases, so each expected text puts it in
// front where it belongs.
std::string canonical_lines(uint32_t welcome_completed = 0) {
    return "welcome.reached = 0\nwelcome.completed = " + std::to_string(welcome_completed) +
           "\nmicrophone.reached = 0\nmicrophone.completed = 0\naccessibility.reached = 0\n"
           "accessibility.completed = 0\nmodel_download.reached = 0\nmodel_download.completed = 0\n"
           "ready.reached = 0\nready.completed = 0\n";
}

// The members are built in the order they are declared, and the later ones use the earlier: file
// needs dir, and path needs file. When a test ends they are undone in reverse, so the environment
// is restored before the folder goes.
class OnboardingFile : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "state/onboarding.txt";
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    ScopedEnv path{"QUILLET_VOICE_ONBOARDING_PATH", file.string()};
    ScopedEnv display{"DISPLAY", nullptr};

    // A failed load is recorded and answered with a default state, so the caller's comparison
    // still has something to read.
    OnboardingState load_text(const std::string& text) {
        write_file(file, text);
        auto s = OnboardingState::load();
        EXPECT_TRUE(s);
        return s ? *s : OnboardingState{};
    }
    // Takes a file through a full load, change and save, and returns all of its text. Only
    // welcome.completed is changed, so other differences from the input come from the way save
    // writes.
    std::string save_over(const std::string& present, uint32_t welcome_completed) {
        write_file(file, present);
        auto s = OnboardingState::load();
        EXPECT_TRUE(s);
        s->counts(OnboardingStep::Welcome).completed = welcome_completed;
        EXPECT_TRUE(s->save());
        return read_file(file);
    }
};

}  // namespace

TEST_F(OnboardingFile, NoFileGivesZerosAndTheWelcomeStep) {
    auto s = OnboardingState::load();
    ASSERT_TRUE(s);
    // The path is filled in even though nothing is there yet, because save later writes to the
    // path stored in the state.
    EXPECT_EQ(s->path, file);
    EXPECT_EQ(s->steps, onboarding::Steps{});
    // Even with everything else in place, the wizard has not been seen yet.
    EXPECT_EQ(onboarding::current_step(LiveInputs{false, true, true, true}), OnboardingStep::Welcome);
    EXPECT_FALSE(onboarding::live_inputs(s->steps).welcome_done);
}

TEST_F(OnboardingFile, ParsesCountersStrictly) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t want;
    };
    // A value is decimal digits with an optional leading plus, and must fit in 32 bits. A line
    // that breaks this is skipped rather than read as zero, which is why many rows set 5 first:
    // 4294967296 is one too large, so the 5 stays. Keys are case-sensitive, and white space around
    // key and value is dropped.
    const Case cases[] = {
        {"plain", "welcome.completed = 1\n", 1},
        {"leading plus accepted", "welcome.completed = +2\n", 2},
        {"largest 32-bit value", "welcome.completed=4294967295", 4294967295u},
        {"negative ignored", "welcome.completed = 5\nwelcome.completed = -1\n", 5},
        {"letters ignored", "welcome.completed = 5\nwelcome.completed = abc\n", 5},
        {"overflow ignored", "welcome.completed = 5\nwelcome.completed = 4294967296\n", 5},
        {"empty value ignored", "welcome.completed = 5\nwelcome.completed =\n", 5},
        {"lone plus ignored", "welcome.completed = 5\nwelcome.completed = +\n", 5},
        {"inner space ignored", "welcome.completed = 5\nwelcome.completed = 1 2\n", 5},
        {"later line overrides", "welcome.completed = 5\n\t welcome.completed\t=  7 \n", 7},
        {"capital W ignored", "Welcome.completed = 3\n", 0},
        {"line without equals ignored", "welcome.completed 3\n", 0},
        {"comment ignored", "# welcome.completed = 3\n", 0},
        {"carriage returns", "welcome.completed = 9\r\n", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_text(c.text).counts(OnboardingStep::Welcome).completed, c.want);
    }
    // Counters are matched by key, not by position, and one that the file does not mention stays
    // at zero.
    auto all = load_text("ready.completed = 4\nmodel_download.reached = 3\nmicrophone.reached=2\n");
    EXPECT_EQ(all.counts(OnboardingStep::Ready).completed, 4u);
    EXPECT_EQ(all.counts(OnboardingStep::ModelDownload).reached, 3u);
    EXPECT_EQ(all.counts(OnboardingStep::Microphone).reached, 2u);
    EXPECT_EQ(all.counts(OnboardingStep::Welcome).completed, 0u);
}

TEST_F(OnboardingFile, WritesBackInPlace) {
    struct Case {
        const char* name;
        std::string present;
        std::string want;
    };
    // The header is added only when the old file holds nothing but white space. In the last row
    // two known keys are rewritten on their own lines, losing the \r and the odd spacing, and the
    // note stays between them. The eight counters that had no line follow in canonical order, so
    // nothing is listed twice.
    const Case cases[] = {
        {"empty file gets header", "", HEADER + canonical_lines(1)},
        {"white space only gets header", "  \n\n", HEADER + canonical_lines(1)},
        {"comments kept, no header", "# mine\n", "# mine\n" + canonical_lines(1)},
        {"comment among blank lines kept", "\n# mine\n\n", "\n# mine\n\n" + canonical_lines(1)},
        {"capital W copied, canonical key appended", "Welcome.completed = 3\n",
         "Welcome.completed = 3\n" + canonical_lines(1)},
        {"known keys rewritten where they stand, other counters preserved",
         "ready.completed=4\nnote = keep me\nwelcome.completed = -1\r\n",
         "ready.completed = 4\nnote = keep me\nwelcome.completed = 1\nwelcome.reached = 0\nmicrophone.reached = 0\n"
         "microphone.completed = 0\naccessibility.reached = 0\naccessibility.completed = 0\n"
         "model_download.reached = 0\nmodel_download.completed = 0\nready.reached = 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save_over(c.present, 1), c.want);
    }
}

// Walks down the order of places: the override variable wins, then the XDG config folder, and at
// the end no candidate is left. Each new ScopedEnv covers the fixture's value until the test
// returns.
TEST_F(OnboardingFile, LocatesTheFile) {
    EXPECT_EQ(onboarding::onboarding_path(), file);
    std::string empty;
    ScopedEnv unset_override("QUILLET_VOICE_ONBOARDING_PATH", empty);
    EXPECT_EQ(onboarding::onboarding_path(), dir / "xdg/quillet/onboarding.txt");
    auto s = OnboardingState::load();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->save());  // into a folder that does not exist yet
    EXPECT_EQ(read_file(dir / "xdg/quillet/onboarding.txt"), HEADER + canonical_lines(0));

    ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
    // With the override, the XDG folder and the home folder all gone there is no path to form.
    // This is NoPath, unlike a known path with no file at it, which loads as zeros.
    testing_support::ScopedNoHome no_home;
    auto none = OnboardingState::load();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), onboarding::OnboardingError::NoPath);
}

TEST_F(OnboardingFile, UnreadableFileIsAnErrorAndFailedWritesAreReported) {
    std::filesystem::create_directories(file);  // a folder where the file should be
    auto s = OnboardingState::load();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), onboarding::OnboardingError::Io);

    // The state is built by hand since load has just refused this path. save must then report the
    // system's error text and leave the folder as it was.
    OnboardingState into_folder{file, {}};
    auto saved = into_folder.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST(OnboardingStepTest, FirstStepNotDone) {
    struct Case {
        LiveInputs in;
        OnboardingStep want;
    };
    // The flags stand for welcome, microphone, accessibility and model, in that order, and the
    // first false one decides. {true, false, true, true} gives Microphone although the later steps
    // are done, and Ready needs all four.
    const Case cases[] = {
        {{false, false, false, false}, OnboardingStep::Welcome},
        {{false, true, true, true}, OnboardingStep::Welcome},
        {{true, false, true, true}, OnboardingStep::Microphone},
        {{true, false, false, false}, OnboardingStep::Microphone},
        {{true, true, false, true}, OnboardingStep::Accessibility},
        {{true, true, false, false}, OnboardingStep::Accessibility},
        {{true, true, true, false}, OnboardingStep::ModelDownload},
        {{true, true, true, true}, OnboardingStep::Ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(onboarding::step_debug_name(c.want));
        EXPECT_EQ(onboarding::current_step(c.in), c.want);
    }
    EXPECT_STREQ(onboarding::step_file_name(OnboardingStep::ModelDownload), "model_download");
}

TEST_F(OnboardingFile, LiveInputsReadCountersDesktopAndModelCache) {
    ScopedEnv models("QUILLET_WHISPER_MODEL_DIR", (dir / "models").string());
    auto s = load_text("welcome.completed = 1\n");
    // No X11 session here (DISPLAY unset) and an empty model cache.
    auto in = onboarding::live_inputs(s.steps);
    EXPECT_TRUE(in.welcome_done);
    EXPECT_FALSE(in.accessibility_trusted);
    EXPECT_FALSE(in.model_cached);
    // Whether a microphone can be opened depends on the machine running the test, so the expected
    // step follows that flag. Accessibility is certain to be missing, so the answer can go no
    // further than that step.
    EXPECT_EQ(onboarding::current_step(in), in.microphone_granted ? OnboardingStep::Accessibility
                                                                  : OnboardingStep::Microphone);

    // A file of a plausible size under the model's name counts as cached (the digest was
    // checked when it arrived); a sparse file keeps the test fast.
    std::filesystem::create_directories(dir / "models");
    write_file(dir / "models/ggml-base.en.bin", "");
    std::filesystem::resize_file(dir / "models/ggml-base.en.bin", 148000000);
    EXPECT_TRUE(onboarding::model_is_cached());
    EXPECT_TRUE(onboarding::live_inputs(s.steps).model_cached);
    EXPECT_TRUE(onboarding::download_gate_model());  // cached: no network at all

    // The name alone is not enough: at 1000 bytes the same file no longer counts. The earlier yes
    // is not remembered either, since the size is looked at again on this call.
    std::filesystem::resize_file(dir / "models/ggml-base.en.bin", 1000);
    EXPECT_FALSE(onboarding::model_is_cached());
}

TEST_F(OnboardingFile, GateModelDownloadPassesTheCacheErrorOn) {
    // The cache folder cannot be created under a plain file, so the download fails before any
    // network traffic.
    write_file(dir / "plain", "x");
    ScopedEnv models("QUILLET_WHISPER_MODEL_DIR", (dir / "plain/models").string());
    EXPECT_FALSE(onboarding::model_is_cached());
    auto r = onboarding::download_gate_model();
    ASSERT_FALSE(r);
    // rfind with position 0 matches only at the very start, so this is a prefix check. The rest of
    // the message is left open, and the whole chain is printed if the prefix differs.
    EXPECT_EQ(r.error().chain().rfind("model cache I/O error: ", 0), 0u) << r.error().chain();
}
