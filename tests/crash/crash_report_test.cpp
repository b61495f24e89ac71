// A process that fails leaves exactly one scrubbed report and still dies as it would have.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

struct Crash {
    testing_support::ProcessResult result;
    std::vector<fs::path> reports;
};

// Runs the probe in a child process, because each mode is meant to end it, and gathers how it died
// together with the files it left. The mode becomes the probe's first argument.
Crash run_probe(const TempDir& dir, const std::string& mode) {
    const char* probe = std::getenv("CRASH_PROBE");
    if (probe == nullptr) throw std::runtime_error("CRASH_PROBE not set (run through ctest)");
    testing_support::ProcessOptions opts;
    // A folder that does not exist yet: the hook creates it.
    opts.env["QUILLET_VOICE_CRASH_DIR"] = (dir / "nested" / "crashes").string();
    // Let the sanitizers pass fatal signals on rather than turning them into their own exits.
    opts.env["ASAN_OPTIONS"] = "handle_segv=0:handle_abort=0:detect_leaks=0";
    opts.env["UBSAN_OPTIONS"] = "handle_segv=0:handle_abort=0";
    Crash c{testing_support::run_process({probe, mode}, opts), {}};
    std::error_code ec;
    // With the error code, a folder that was never created gives an empty list instead of an
    // exception, and the caller's check on the number of reports then fails with a plain message.
    for (const auto& e : fs::directory_iterator(dir / "nested" / "crashes", ec)) c.reports.push_back(e.path());
    return c;
}

// A final line feed adds no empty last element, so a test that cares about it has to look at the
// text itself.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST(CrashReport, AbortWithWritesOneScrubbedReport) {
    TempDir dir;
    auto c = run_probe(dir, "abort_with");
    EXPECT_EQ(c.result.term_signal, SIGABRT);
    // The probe installs the hook twice, so a count of one also shows that the second install
    // added no second report.
    ASSERT_EQ(c.reports.size(), 1u);
    auto name = c.reports[0].filename().string();
    EXPECT_EQ(name.rfind("crash-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    // A report can hold pieces of what was dictated: the user's alone.
    EXPECT_EQ(fs::status(c.reports[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    auto text = read_file(c.reports[0]);
    auto lines = lines_of(text);
    // Stops the test here if the report is short, since the checks below index lines up to 13.
    ASSERT_GE(lines.size(), 14u) << text;
    EXPECT_EQ(lines[0], "=== Quillet Voice Crash Report ===");
    EXPECT_EQ(lines[1].rfind("unix_time: ", 0), 0u);
    // The label with its colon and space is 11 characters long, so the number starts at index 11.
    EXPECT_GT(std::stoull(lines[1].substr(11)), 1700000000ull);
    EXPECT_EQ(lines[2], "version: 0.1.1");
    EXPECT_EQ(lines[3], "git_sha: unknown");
    EXPECT_EQ(lines[4].rfind("architecture     : ", 0), 0u);
    EXPECT_EQ(lines[9].rfind("GPU (whisper)    : ", 0), 0u);
    EXPECT_EQ(lines[10], "subsystem: transcribe");
    EXPECT_EQ(lines[11].rfind("location: ", 0), 0u);
    EXPECT_NE(lines[11].find("crash_probe.cpp:"), std::string::npos) << lines[11];
    // The quoted path has 52 characters and the id 10 digits, so both are replaced. The time has
    // only two-digit groups and "ok" is a short quote, so both stay.
    EXPECT_EQ(lines[12],
              "message: invariant broken while reading \"<redacted 52 chars>\" for <redacted-email> id "
              "<redacted-digits> at 12:30:45 code \"ok\"");
    EXPECT_EQ(lines[13], "backtrace:");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("jane.doe"), std::string::npos);
}

TEST(CrashReport, NullDereferenceIsRecordedAndStillSegfaults) {
    TempDir dir;
    auto c = run_probe(dir, "null");
    EXPECT_EQ(c.result.term_signal, SIGSEGV);
    ASSERT_EQ(c.reports.size(), 1u);
    auto text = read_file(c.reports[0]);
    // A signal carries no source position, hence the placeholder. The leading line feed ties the
    // match to the start of a line.
    EXPECT_NE(text.find("\nsubsystem: transcribe\nlocation: <unknown location>\nmessage: fatal signal SIGSEGV"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos);
}

TEST(CrashReport, EscapingExceptionIsRecordedWithItsMessage) {
    TempDir dir;
    auto c = run_probe(dir, "throw");
    EXPECT_EQ(c.result.term_signal, SIGABRT);
    ASSERT_EQ(c.reports.size(), 1u);
    auto text = read_file(c.reports[0]);
    // The address is scrubbed in the report, while standard error is only checked for the words
    // before it.
    EXPECT_NE(text.find("\nmessage: unhandled failure for <redacted-email>\n"), std::string::npos) << text;
    // The usual terminate message still reaches standard error.
    EXPECT_NE(c.result.err.find("unhandled failure"), std::string::npos);
}

TEST(CrashReport, UpdateCheckAndDeviceTierReportUnknownSubsystem) {
    TempDir dir;
    auto c = run_probe(dir, "unknown_subsystem");
    // The probe sets Transcribe first and Unknown just before it aborts, so the report must show
    // the last value set.
    ASSERT_EQ(c.reports.size(), 1u);
    EXPECT_NE(read_file(c.reports[0]).find("\nsubsystem: unknown\n"), std::string::npos);
}
