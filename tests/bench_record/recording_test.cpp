/*
 * Checks the in-memory side of bench recording: choosing prompts, naming take files, building a
 * clip from an accepted take, putting it in the manifest and reporting progress. Prompts are built
 * by small helpers and results are compared as plain values, so the paths passed in are just
 * strings and no audio is needed. The filter test and the progress test share one prompt list, so
 * a change to that list shifts the expected values of both.
 */
#include "app/bench/recording.h"

#include <gtest/gtest.h>

namespace {

using bench::Clip;
using bench::Prompt;
using bench::PromptKind;

Prompt prompt(std::string id, PromptKind kind, std::vector<std::string> tags = {},
              std::optional<std::string> direction = std::nullopt, std::optional<std::string> notes = std::nullopt) {
    Prompt p;
    p.id = std::move(id);
    p.kind = kind;
    // Reads p.id because id has already been moved from. The text differs per prompt, so a clip's
    // reference text can be traced to its prompt.
    p.text = "text of " + p.id;
    p.hard_slice_tags = std::move(tags);
    p.direction = std::move(direction);
    p.notes = std::move(notes);
    return p;
}

// d1 and d2 share a tag, d2 carries two, a1 has none, and code-identifier is left unused so that
// the report has an empty row.
std::vector<Prompt> sample_prompts() {
    return {prompt("d1", PromptKind::Dictation, {"proper-noun"}), prompt("c1", PromptKind::Command, {"whispered"}),
            prompt("d2", PromptKind::Dictation, {"accented-en", "proper-noun"}), prompt("a1", PromptKind::Adversarial)};
}

// Keeps the order of the input, so comparing ids also checks that selection preserves prompt
// order.
std::vector<std::string> ids(const std::vector<Prompt>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.id);
    return out;
}

TEST(BenchRecording, FiltersCombine) {
    struct Case {
        const char* name;
        std::optional<PromptKind> kind;
        std::optional<std::string> tag;
        std::optional<std::string> only;
        std::vector<std::string> want;
    };
    // An unset filter lets everything through and the set ones must all match: d1 is a dictation
    // prompt, so asking for d1 among commands yields an empty list, not an error.
    const Case cases[] = {
        {"no filter", std::nullopt, std::nullopt, std::nullopt, {"d1", "c1", "d2", "a1"}},
        {"kind", PromptKind::Dictation, std::nullopt, std::nullopt, {"d1", "d2"}},
        {"tag", std::nullopt, "proper-noun", std::nullopt, {"d1", "d2"}},
        {"kind and tag", PromptKind::Dictation, "accented-en", std::nullopt, {"d2"}},
        {"only", std::nullopt, std::nullopt, "c1", {"c1"}},
        {"only must pass kind too", PromptKind::Command, std::nullopt, "d1", {}},
        {"tag matched exactly", std::nullopt, "Proper-Noun", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(bench::select_prompts(sample_prompts(), c.kind, c.tag, c.only)), c.want);
    }
}

TEST(BenchRecording, TakeFileNamesStayInsideTheAudioFolder) {
    struct Case {
        const char* name;
        std::string id;
        std::string want;  // the file name, or the error
    };
    const std::string rule =
        " cannot name a take file: an id must not contain \"/\" or a NUL character, so that every take stays "
        "inside the audio folder";
    // The NUL case passes its length, 8, because a plain literal would end at "p01" and become a
    // valid id. The expected message spells the NUL as a backslash and a zero.
    const Case cases[] = {
        {"plain id", "p01", "p01.wav"},
        {"dots alone stay a name in the folder", "..", "...wav"},
        {"parent folder", "../escape", "error: prompt id \"../escape\"" + rule},
        {"absolute path", "/tmp/escape", "error: prompt id \"/tmp/escape\"" + rule},
        {"sub folder", "sub/p01", "error: prompt id \"sub/p01\"" + rule},
        {"NUL", std::string("p01\0../x", 8), "error: prompt id \"p01\\0../x\"" + rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = bench::take_file_name(c.id);
        // Folds success and failure into one string, so a single table covers both outcomes.
        EXPECT_EQ(got ? *got : "error: " + got.error(), c.want);
    }
}

TEST(BenchRecording, QuitWords) {
    for (const char* w : {"quit", "q", "Q"}) EXPECT_TRUE(bench::is_quit_word(w)) << w;
    // Only the one-letter form ignores case, and an empty string does not quit.
    for (const char* w : {"Quit", "QUIT", "", "qq", "exit"}) EXPECT_FALSE(bench::is_quit_word(w)) << w;
}

TEST(BenchRecording, ClipNotes) {
    struct Case {
        const char* name;
        Prompt p;
        std::optional<std::string> want;
    };
    // Up to three parts are joined with " | ": the kind unless it is dictation, then the
    // direction, then the notes. Absent parts leave no separator, and with no parts the result is
    // nullopt rather than an empty string.
    const Case cases[] = {
        {"dictation without direction or notes", prompt("d", PromptKind::Dictation), std::nullopt},
        {"command with a direction", prompt("c", PromptKind::Command, {}, "say it fast"),
         "bench prompt kind: command (see fixtures/voice/prompts/README.md) | recording direction: say it fast"},
        {"dictation with notes only", prompt("d", PromptKind::Dictation, {}, std::nullopt, "why"), "why"},
        {"adversarial with everything", prompt("a", PromptKind::Adversarial, {}, "slowly", "homophones"),
         "bench prompt kind: adversarial (see fixtures/voice/prompts/README.md) | recording direction: slowly | "
         "homophones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench::clip_notes(c.p), c.want);
    }
}

TEST(BenchRecording, AcceptedTakeClip) {
    Prompt p = prompt("d2", PromptKind::Dictation, {"accented-en"});
    p.bias_terms = {{"Bengaluru", "place"}};
    // Differs from the accent passed below, so mixing up language and speaker accent would show.
    p.language = "en-GB";
    const Clip c = bench::clip_for_take(p, "audio/d2.wav", 1.25, "en-IN");
    EXPECT_EQ(c.id, "d2");
    EXPECT_EQ(c.audio_path, "audio/d2.wav");
    EXPECT_EQ(c.reference_text, p.text);
    EXPECT_EQ(c.language, "en-GB");
    EXPECT_EQ(c.hard_slice_tags, p.hard_slice_tags);
    EXPECT_EQ(c.bias_terms, p.bias_terms);
    EXPECT_EQ(c.speaker_accent, "en-IN");
    EXPECT_EQ(c.duration_s, 1.25);
    EXPECT_FALSE(c.placeholder);
    EXPECT_EQ(c.notes, std::nullopt);

    // The accent goes only to prompts tagged accented-en, and only when given.
    EXPECT_EQ(bench::clip_for_take(prompt("x", PromptKind::Dictation), "a", 1, "en-IN").speaker_accent, std::nullopt);
    // p still has the accented-en tag, so only the absent accent can account for the empty field.
    EXPECT_EQ(bench::clip_for_take(p, "a", 1, std::nullopt).speaker_accent, std::nullopt);
}

TEST(BenchRecording, AcceptedTakeReplacesItsClipAtTheEnd) {
    bench::Manifest m{"1", std::nullopt, {}};
    for (const char* id : {"a", "b", "c"}) {
        Clip c;
        c.id = id;
        c.placeholder = true;
        m.clips.push_back(c);
    }
    // The list is now a, b, c, b. Replacing b drops both old entries and appends the take, giving
    // a, c, b.
    m.clips.push_back(m.clips[1]);  // a stray duplicate goes too
    Clip take;
    take.id = "b";
    take.placeholder = false;
    bench::replace_clip(m, take);
    ASSERT_EQ(m.clips.size(), 3u);
    EXPECT_EQ(m.clips[0].id, "a");
    EXPECT_EQ(m.clips[1].id, "c");
    EXPECT_EQ(m.clips[2].id, "b");
    EXPECT_FALSE(m.clips[2].placeholder);
}

TEST(BenchRecording, ProgressReport) {
    std::vector<Clip> clips(3);
    clips[0].id = "d1";
    clips[0].placeholder = false;
    clips[1].id = "c1";
    clips[1].placeholder = true;  // planned only: not recorded
    clips[2].id = "gone";
    clips[2].placeholder = false;  // a clip without a prompt counts nowhere
    // Each row is recorded over total prompts. d2 counts under both of its tags and a1 under none,
    // so the tag rows need not add up to the overall line, while the kind rows do: 1/2, 0/1 and
    // 0/1 make 1/4.
    EXPECT_EQ(bench::progress_report(sample_prompts(), clips),
              "progress by hard-slice tag:\n"
              "  proper-noun    1/2\n"
              "  code-identifier 0/0\n"
              "  accented-en    0/1\n"
              "  whispered      0/1\n"
              "progress by kind:\n"
              "  dictation      1/2\n"
              "  command        0/1\n"
              "  adversarial    0/1\n"
              "overall: 1/4 prompts recorded\n");
}

}  // namespace
