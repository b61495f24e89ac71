// `quillet-voice diagnostics` run as a user would, with every location pointed into a private
// temporary folder.
#include <gtest/gtest.h>

#include <regex>

#include "app/diagnostics/scrub.h"
#include "support/process.h"
#include "support/temp_dir.h"

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::quillet_binary;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

class DiagnosticsCommand : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the paths below are built from it.
    TempDir dir;
    fs::path crash_dir = dir / "crashes";
    fs::path log_file = dir / "logs/quillet-voice.log";
    fs::path setting_file = dir / "config/diagnostics.txt";
    fs::path settings_file = dir / "config/settings.txt";
    ProcessOptions opts;

    // With no value for the two engine switches, the bundle reports flash attention on and a full
    // encoder window, as ReportsMissingPiecesInsideTheBundle expects. A test that wants other
    // values overwrites the entries before it calls run.
    void SetUp() override {
        opts.env = {
            {"HOME", (dir / "home").string()},
            {"XDG_CONFIG_HOME", (dir / "xdg-config").string()},
            {"XDG_DATA_HOME", (dir / "xdg-data").string()},
            {"XDG_STATE_HOME", (dir / "xdg-state").string()},
            {"QUILLET_VOICE_CRASH_DIR", crash_dir.string()},
            {"QUILLET_VOICE_LOG_PATH", log_file.string()},
            {"QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH", setting_file.string()},
            {"QUILLET_VOICE_SETTINGS_PATH", settings_file.string()},
            {"QUILLET_VOICE_ONBOARDING_PATH", (dir / "config/onboarding.txt").string()},
            {"QUILLET_WHISPER_MODEL_DIR", (dir / "models").string()},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"QUILLET_WHISPER_FLASH_ATTENTION", std::nullopt},
            {"QUILLET_WHISPER_ENCODER_WINDOW", std::nullopt},
        };
    }

    // Puts the program and its subcommand in front of the given arguments. The environment is
    // taken from opts at the time of the call, so changes between two runs in one test count for
    // the second.
    ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {quillet_binary(), "diagnostics"});
        return testing_support::run_process(args, opts);
    }

    // Asks the program itself for the hardware lines, so the expected bundle fits whatever machine
    // runs the test. EXPECT is used because ASSERT can only return from a function without a
    // result.
    static std::string device_tier() {
        auto r = testing_support::run_process({quillet_binary(), "device-tier"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
};

// The whole of standard output for a plain run. The state is "disabled (default)" even after an
// explicit --disable-upload, so callers pass that text in both cases.
std::string written_notice(const fs::path& p, const char* state) {
    return "Diagnostic bundle written to:\n  " + p.string() +
           "\n\nNothing has been sent anywhere. Open the file above and read it before\nsharing it with anyone.\n"
           "Diagnostics upload setting: " + state + "\n";
}

// The two values that depend on the moment and the machine's sound setup are checked for shape
// and then substituted, so the rest of the bundle compares exactly.
std::string normalise(std::string bundle, uint64_t not_before, uint64_t not_after) {
    std::smatch m;
    std::regex time_line("generated_unix_time: (\\d+)\n");
    // If the line is missing, the text stays as it is and the caller's comparison fails, so a lost
    // line cannot slip through.
    if (std::regex_search(bundle, m, time_line)) {
        uint64_t t = std::stoull(m[1]);
        EXPECT_GE(t, not_before);
        EXPECT_LE(t, not_after);
        // The position and length are worked out before the text changes. Afterwards the match
        // refers to old contents, and the next search has to fill it again before it is used.
        bundle.replace(m.position(1), m.length(1), "T");
    }
    // Only these two words are accepted. Another value is left in place and then differs from the
    // expected M.
    std::regex mic_line("microphone: (Authorized|Unknown)\n");
    if (std::regex_search(bundle, m, mic_line)) bundle.replace(m.position(1), m.length(1), "M");
    return bundle;
}

// Whole seconds, rounded down like the time in the bundle. A finer clock could put the start of a
// run after the second that the bundle reports.
uint64_t now_seconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

TEST_F(DiagnosticsCommand, WritesTheWholeBundleIntoAMissingFolder) {
    // Only mode and model are set here. The expected settings line shows these two and the
    // defaults for the rest.
    write_file(settings_file, "# mine\nmode = toggle\nmodel = tiny.en\n");
    const auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 12; ++i) {
        auto p = crash_dir / ("crash-" + std::to_string(i) + ".txt");
        write_file(p, "report");
        // File 11 is 49 minutes old and file 0 is 60, so a higher number means a newer report.
        fs::last_write_time(p, base - std::chrono::minutes(60 - i));
    }
    std::string log;
    std::vector<std::string> others;
    for (int i = 0; i < 500; ++i) {
        // These 100 lines stand for dictated text and must vanish as a whole. The other 400 carry
        // a phone number and an address, so that scrubbing has work to do on each kept line.
        if (i % 5 == 2) {
            log += "> I said something private to alice@example.com " + std::to_string(i) + "\n";
        } else {
            std::string line = "[agent] utterance " + std::to_string(i) + ": 12 words, call 5551234567 or mail bob" +
                               std::to_string(i) + "@example.net";
            others.push_back(line);
            log += line + "\n";
        }
    }
    write_file(log_file, log);

    // The engine switches as a speech command would read them.
    opts.env["QUILLET_WHISPER_FLASH_ATTENTION"] = "0";
    opts.env["QUILLET_WHISPER_ENCODER_WINDOW"] = "adaptive";

    auto out = dir / "not/yet/there/bundle.txt";
    // Taken right before and after the run, so the time in the bundle must lie between the two,
    // ends included.
    uint64_t before = now_seconds();
    auto r = run({"--output", out.string()});
    uint64_t after = now_seconds();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, written_notice(out, "disabled (default)"));

    std::string crashes;
    // The ten newest reports, newest first: 11 down to 2. Reports 1 and 0 fall outside the limit.
    for (int i = 11; i >= 2; --i) crashes += (crash_dir / ("crash-" + std::to_string(i) + ".txt")).string() + "\n";
    std::string tail;
    // Skips the first 200 of the 400 kept lines. The expected text is scrubbed with the program's
    // own function, whose rules have tests of their own, so this checks which lines appear and in
    // what order.
    for (std::size_t i = others.size() - 200; i < others.size(); ++i) {
        tail += diagnostics::scrub_sensitive(others[i]) + "\n";
    }
    const std::string want =
        "=== Quillet Voice Diagnostic Bundle ===\n"
        "generated_unix_time: T\n"
        "version: 0.1.1\n"
        "git_sha: unknown\n" +
        device_tier() +
        "\n--- permissions ---\n"
        "microphone: M\n"
        "accessibility_trusted: false\n"
        "\n--- settings ---\n"
        "Settings { hold_key: LeftOption, mode: Toggle, model: TinyEn, insertion: Paste, hud_enabled: true, "
        "sound_enabled: true, update_check_enabled: true, hold_key_source: Auto, transcribe_while_speaking: false }\n"
        "whisper_engine: flash attention off, encoder window adaptive\n"
        "\n--- diagnostics ---\n"
        "upload_enabled: false\n"
        "\n--- recent crash reports ---\n" +
        crashes +
        "\n--- log tail (transcript lines excluded, remainder scrubbed) ---\n" + tail;
    std::string bundle = read_file(out);
    // The helper works on a copy, so the searches below still see the bundle as it was written.
    EXPECT_EQ(normalise(bundle, before, after), want);

    // What must never reach the bundle.
    EXPECT_EQ(bundle.find("private"), std::string::npos);
    // Both the dictated lines and the ordinary ones hold such an address, so this covers dropping
    // and scrubbing at once.
    EXPECT_EQ(bundle.find("@example"), std::string::npos);
    EXPECT_EQ(bundle.find("5551234567"), std::string::npos);
    EXPECT_NE(bundle.find("[agent] utterance 499: 12 words, call <redacted-digits> or mail <redacted-email>\n"),
              std::string::npos);
    // 400 non-transcript lines: the 200 kept start at line 250 of the log.
    EXPECT_EQ(bundle.find("utterance 249:"), std::string::npos);
    EXPECT_NE(bundle.find("\n[agent] utterance 250:"), std::string::npos);
}

TEST_F(DiagnosticsCommand, ReportsMissingPiecesInsideTheBundle) {
    // A byte that is not valid UTF-8 makes the settings unreadable. The command must still succeed
    // and put the reason where the settings would have been, with the engine line after it.
    write_file(settings_file, "mode = \xff\n");
    auto out = dir / "bundle.txt";
    auto r = run({"--output", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string bundle = read_file(out);
    EXPECT_NE(bundle.find("\n--- settings ---\n<could not load settings: settings I/O error: stream did not contain "
                          "valid UTF-8>\nwhisper_engine: flash attention on, encoder window full\n\n--- diagnostics ---\n"),
              std::string::npos);
    // No crash folder or log was created for this test, so both sections fall back to their
    // placeholders.
    EXPECT_NE(bundle.find("\n--- recent crash reports ---\n<none>\n\n"), std::string::npos);
    EXPECT_TRUE(bundle.ends_with(
        "\n--- log tail (transcript lines excluded, remainder scrubbed) ---\n<no log file found>\n"));
}

TEST_F(DiagnosticsCommand, DefaultBundleGoesBesideTheCrashFolder) {
    // Without this variable the crash folder comes from the state folder, and the bundle's default
    // place moves along with it.
    opts.env["QUILLET_VOICE_CRASH_DIR"] = std::nullopt;
    auto r = run({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::smatch m;
    // The dot does not match a line end, so the group holds the path and nothing after it.
    std::regex notice("^Diagnostic bundle written to:\n  (.*)\n");
    ASSERT_TRUE(std::regex_search(r.out, m, notice)) << r.out;
    fs::path written = m[1].str();
    EXPECT_EQ(written.parent_path(), dir / "xdg-state/quillet");
    EXPECT_TRUE(std::regex_match(written.filename().string(), std::regex("quillet-voice-diagnostics-\\d+\\.txt")));
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(r.out, written_notice(written, "disabled (default)"));
}

TEST_F(DiagnosticsCommand, SwitchesTheUploadOptIn) {
    auto out = dir / "b.txt";
    // The switch is handled before the bundle is put together: its message comes first, and the
    // same run's bundle already shows the new value.
    auto on = run({"--enable-upload", "--output", out.string()});
    ASSERT_EQ(on.exit_code, 0) << on.err;
    EXPECT_EQ(on.out,
              "diagnostics upload: enabled. This still sends nothing by itself -- `quillet-voice diagnostics` only "
              "ever writes a local file for you to read.\n" +
                  written_notice(out, "enabled"));
    EXPECT_EQ(read_file(setting_file), "upload_enabled = true\n");
    EXPECT_NE(read_file(out).find("\nupload_enabled: true\n"), std::string::npos);

    // The second run replaces the saved line instead of adding one, so the file holds a single
    // setting.
    auto off = run({"--disable-upload", "--output", out.string()});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(off.out, "diagnostics upload: disabled.\n" + written_notice(out, "disabled (default)"));
    EXPECT_EQ(read_file(setting_file), "upload_enabled = false\n");
    EXPECT_NE(read_file(out).find("\nupload_enabled: false\n"), std::string::npos);
}

TEST_F(DiagnosticsCommand, BothUploadFlagsAreRefusedAndNothingIsWritten) {
    auto out = dir / "b.txt";
    auto r = run({"--enable-upload", "--disable-upload", "--output", out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: --enable-upload and --disable-upload are mutually exclusive\n");
    // The clash is found before anything is touched: no bundle, no saved setting and not even the
    // state folder.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(setting_file));
    EXPECT_FALSE(fs::exists(dir / "xdg-state"));
}

TEST_F(DiagnosticsCommand, UnwritableTargetFailsWithoutTheNotice) {
    // A plain file where a folder is needed makes the system refuse the path with "Not a
    // directory", which also works when the tests run as root, unlike taking away write
    // permission.
    write_file(dir / "plain", "x");
    auto out = dir / "plain/bundle.txt";
    auto r = run({"--output", out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: writing the diagnostic bundle to " + out.string() + ": Not a directory\n");

    opts.env["QUILLET_VOICE_DIAGNOSTICS_SETTING_PATH"] = (dir / "plain/diagnostics.txt").string();
    // Here the bundle's own target is fine and saving the setting fails. The run must end there,
    // so neither the opt-in message nor a bundle appears.
    auto s = run({"--enable-upload", "--output", (dir / "ok.txt").string()});
    EXPECT_EQ(s.exit_code, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "Error: writing " + (dir / "plain/diagnostics.txt").string() + ": Not a directory\n");
    EXPECT_FALSE(fs::exists(dir / "ok.txt"));
}

TEST_F(DiagnosticsCommand, AHugeLogIsReadFromItsEndOnlyAndBadBytesDoNotHideIt) {
    // 1 GB without a line feed (sparse, so it costs no disk), then ordinary lines, one of them
    // with bytes that are not UTF-8.
    fs::create_directories(log_file.parent_path());
    {
        write_file(log_file, "");
        // Growing the file fills it with zero bytes, and append mode then writes after them.
        fs::resize_file(log_file, 1'000'000'000);
        std::FILE* f = std::fopen(log_file.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        // The first line feed ends the huge line. A read that starts inside the zeros drops that
        // partial line and begins at "[agent] started". The transcript line goes as usual, and
        // each of the two bad bytes becomes one replacement character.
        std::fputs("\n[agent] started\n[agent] odd bytes \xff\xfe here\n> secret words\n[agent] done\n", f);
        std::fclose(f);
    }
    auto out = dir / "bundle.txt";
    // The heap may not grow anywhere near the log's size.
    auto r = testing_support::run_process(
        {"/usr/bin/prlimit", testing_support::memory_limit(), quillet_binary(), "diagnostics", "--output",
         out.string()},
        opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bundle = read_file(out);
    // The limit is 2 MiB, far below the 1 GB log, so the zeros cannot have been copied into the
    // bundle.
    EXPECT_LT(bundle.size(), 2u << 20);
    EXPECT_TRUE(bundle.ends_with("\n--- log tail (transcript lines excluded, remainder scrubbed) ---\n"
                                 "[agent] started\n[agent] odd bytes \xEF\xBF\xBD\xEF\xBF\xBD here\n[agent] done\n"))
        << bundle.substr(bundle.size() > 300 ? bundle.size() - 300 : 0);
}

TEST_F(DiagnosticsCommand, TheBundleIsReadableByTheUserAlone) {
    auto out = dir / "bundle.txt";
    write_file(out, "an older bundle");
    // The target exists already and is open to everyone, so a mode given only when a file is
    // created would not be enough. The finished bundle must still be readable and writable by its
    // owner alone.
    fs::permissions(out, fs::perms::all);
    auto r = run({"--output", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}
