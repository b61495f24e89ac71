/*
 * Tests the parts a diagnostic bundle is made of, called directly with prepared facts, logs and
 * folders. Rendering is compared as one whole text, so the order of sections and each blank line
 * count. The log tail is checked for what it drops, how many lines it keeps and what it scrubs.
 * The remaining tests cover the choice of crash reports, the default paths and the repair of log
 * bytes that were read from the middle of a file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/diagnostics/bundle.h"
#include "app/diagnostics/scrub.h"
#include "support/temp_dir.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace fs = std::filesystem;

TEST(Bundle, RendersEverySectionInOrder) {
    diagnostics::BundleFacts f;
    f.unix_time = 1700000000;
    f.version = "0.1.1";
    f.git_sha = "abc123";
    // This text brings its own line ends and goes in under the version lines without a heading, so
    // a missing final line feed here would run into what follows.
    f.device_tier = "architecture     : x86_64 (supported)\nGPU (whisper)    : available\n";
    f.microphone = "Unknown";
    f.accessibility_trusted = true;
    f.settings = "Settings { hold_key: LeftOption }";
    f.whisper_engine = "flash attention on, encoder window full";
    f.upload_enabled = false;
    f.crash_reports = {"/c/b.txt", "/c/a.txt"};
    f.log_text = "one\n> dictated words\ntwo\n";
    EXPECT_EQ(diagnostics::render_bundle(f),
              "=== Quillet Voice Diagnostic Bundle ===\n"
              "generated_unix_time: 1700000000\n"
              "version: 0.1.1\n"
              "git_sha: abc123\n"
              "architecture     : x86_64 (supported)\n"
              "GPU (whisper)    : available\n"
              "\n"
              "--- permissions ---\n"
              "microphone: Unknown\n"
              "accessibility_trusted: true\n"
              "\n"
              "--- settings ---\n"
              "Settings { hold_key: LeftOption }\n"
              "whisper_engine: flash attention on, encoder window full\n"
              "\n"
              "--- diagnostics ---\n"
              "upload_enabled: false\n"
              "\n"
              "--- recent crash reports ---\n"
              "/c/b.txt\n"
              "/c/a.txt\n"
              "\n"
              "--- log tail (transcript lines excluded, remainder scrubbed) ---\n"
              "one\n"
              "two\n");

    f.crash_reports.clear();
    // A reset log means that there is no log file, which prints a placeholder. An empty log is a
    // different case and gives an empty tail, as the next test shows.
    f.log_text.reset();
    f.accessibility_trusted = false;
    f.upload_enabled = true;
    std::string t = diagnostics::render_bundle(f);
    EXPECT_NE(t.find("accessibility_trusted: false\n"), std::string::npos);
    EXPECT_NE(t.find("upload_enabled: true\n"), std::string::npos);
    EXPECT_NE(t.find("--- recent crash reports ---\n<none>\n\n"), std::string::npos);
    EXPECT_TRUE(t.ends_with("---\n<no log file found>\n"));
}

TEST(Bundle, LogTailDropsTranscriptLinesKeepsLast200AndScrubs) {
    struct Case {
        const char* name;
        std::optional<std::string> log;
        std::string want;
    };
    // Only a line that starts with a greater-than sign and a space is dropped, so >x and a bare >
    // stay. The result has no final line feed. Scrubbing stops at each line end: the open quote
    // blanks its own 20 characters and leaves "later line" alone.
    const Case cases[] = {
        {"no log", std::nullopt, "<no log file found>"},
        {"empty log", "", ""},
        {"greater-than without space is not a transcript", ">x\n> words\n>\n", ">x\n>"},
        {"carriage returns dropped", "a\r\nb\r\n", "a\nb"},
        {"e-mail and long digits scrubbed", "mail jane.doe@example.com id 123456789 short 42",
         "mail <redacted-email> id <redacted-digits> short 42"},
        {"address at a line end keeps the next line intact", "to jane@example.com\nnext line\n",
         "to <redacted-email>\nnext line"},
        {"unbalanced quotation mark blanks only its own line", "said \"hello there everyone\nlater line",
         "said \"<redacted 20 chars>\"\nlater line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnostics::log_tail(c.log), c.want);
    }

    std::string log;
    std::vector<std::string> others;
    // Each fifth line is a transcript line, which leaves 400 of 500. The tail must be the last 200
    // of those 400, starting at event 251. Taking the last 200 raw lines first and filtering
    // afterwards would leave only 160.
    for (int i = 0; i < 500; ++i) {
        if (i % 5 == 0) {
            log += "> dictated secret " + std::to_string(i) + "\n";
        } else {
            std::string line = "event " + std::to_string(i) + " for user" + std::to_string(i) + "@example.org";
            others.push_back(line);
            log += line + "\n";
        }
    }
    ASSERT_EQ(others.size(), 400u);
    std::string want;
    for (std::size_t i = 200; i < 400; ++i) want += (i > 200 ? "\n" : "") + diagnostics::scrub_sensitive(others[i]);
    std::string tail = diagnostics::log_tail(log);
    EXPECT_EQ(tail, want);
    EXPECT_EQ(tail.find("dictated"), std::string::npos);
    EXPECT_EQ(tail.find("@example.org"), std::string::npos);
    // 200 lines joined by line feeds, with none after the last, give 199.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 199);
    // The expected ending is 30 characters long: 14 up to the address and 16 for its replacement.
    // Finding it at size minus 30 shows that nothing follows it.
    EXPECT_EQ(tail.rfind("event 499 for <redacted-email>"), tail.size() - 30);
}

TEST(Bundle, RecentCrashReportsNewestFirstAtMostTen) {
    TempDir dir;
    auto crashes = dir / "crashes";
    const auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 12; ++i) {
        auto p = crashes / ("crash-" + std::to_string(i) + ".txt");
        write_file(p, "report");
        // File 11 is one hour old and file 0 twelve hours, so the ten newest are 11 down to 2.
        // Sorting by name would give another order, since crash-9 comes after crash-11 as text.
        fs::last_write_time(p, base - std::chrono::hours(12 - i));
    }
    auto got = diagnostics::recent_crash_reports(crashes);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], crashes / ("crash-" + std::to_string(11 - i) + ".txt"));

    // A missing folder, or a plain file in its place, counts as having no reports and is not an
    // error.
    EXPECT_TRUE(diagnostics::recent_crash_reports(dir / "missing").empty());
    EXPECT_TRUE(diagnostics::recent_crash_reports(crashes / "crash-0.txt").empty());  // not a folder
}

TEST(Bundle, DefaultLocations) {
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
    ScopedEnv home("HOME", (dir / "home").string());
    std::string empty;
    ScopedEnv no_log("QUILLET_VOICE_LOG_PATH", empty);
    ScopedEnv no_crash("QUILLET_VOICE_CRASH_DIR", empty);
    EXPECT_EQ(diagnostics::log_path(), dir / "state/quillet/quillet-voice.log");
    EXPECT_EQ(diagnostics::default_bundle_path(42), dir / "state/quillet/quillet-voice-diagnostics-42.txt");

    // These take the place of the values set above. Locals are destroyed in reverse order, so this
    // pair goes before the earlier pair for the same two variables.
    ScopedEnv log("QUILLET_VOICE_LOG_PATH", (dir / "my.log").string());
    ScopedEnv crash("QUILLET_VOICE_CRASH_DIR", (dir / "x/crashes").string());
    EXPECT_EQ(diagnostics::log_path(), dir / "my.log");
    // The bundle goes beside the crash folder, not into it: x/crashes leads to x, and the argument
    // 7 becomes part of the name.
    EXPECT_EQ(diagnostics::default_bundle_path(7), dir / "x/quillet-voice-diagnostics-7.txt");
}

TEST(Bundle, ReadableLogDropsAPartialFirstLineAndReplacesBadBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool cut;
        std::string want;
    };
    // A cut text may begin in the middle of a line, so all up to and including the first line feed
    // is dropped. The stray byte \xA9 goes with it. Without a line feed nothing is dropped, or one
    // very long line would leave an empty log. A bad byte elsewhere becomes U+FFFD, which takes
    // three bytes in UTF-8.
    const Case cases[] = {
        {"whole file kept", "first\nsecond\n", false, "first\nsecond\n"},
        {"partial first line dropped", "rst\nsecond\n", true, "second\n"},
        {"a single cut line is all there is", "end of a long line", true, "end of a long line"},
        {"cut inside a character", "\xA9 tail\nnext\n", true, "next\n"},
        {"bad bytes become replacement characters", "ok\nbad \xff\n", false, "ok\nbad \xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnostics::readable_log(c.bytes, c.cut), c.want);
    }
}
