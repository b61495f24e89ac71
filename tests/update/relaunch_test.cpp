// The relaunch script, quoted paths and the whole update path run for real in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/update/relaunch.h"
#include "app/update/staging.h"
#include "app/update/update_locations.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Waits for a child with a deadline; the relaunch script polls once a second.
platform::ExitStatus wait_with_deadline(platform::Child& child, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Measured on the steady clock, so a change of the system time cannot shorten or extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto r = child.try_wait();
        if (!r) ADD_FAILURE() << "waiting failed: " << r.error().display();
        // The result has two layers: an error from the wait itself, or an optional status that
        // stays empty while the child runs. An error or a status ends the loop. ADD_FAILURE is
        // used because the ASSERT macros cannot be used in a function that returns a value.
        if (!r || *r) return r ? **r : platform::ExitStatus{};
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "child did not finish in time";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A process that lives until `release_file` exists: the "old program" the script waits for.
platform::Child start_waiter(const fs::path& release_file) {
    // After "sh -c script", the next argument becomes $0. The path thus reaches the loop as data
    // and needs no quoting of its own.
    auto child = platform::Child::spawn(
        "/bin/sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done", release_file.string()});
    if (!child) throw std::runtime_error("cannot start waiter");
    return std::move(*child);
}

// Sends each text through a real shell and compares what comes out, so the quoting is judged by
// its effect and not by its form alone.
TEST(UpdateRelaunch, ShellQuoteReadsBackAsTheSameText) {
    const std::string cases[] = {"", "plain", "with space", "it's", "'", "''", "$HOME", "`id`", "\"q\"", "a\\b",
                                 "line\nbreak", "/Applications/Quillet's $Voice \"x\".app", "*?[]", "-n"};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // printf '%s' adds no newline and leaves backslashes alone, unlike some versions of echo,
        // so the output can be compared byte for byte.
        auto r = testing_support::run_process({"/bin/sh", "-c", "printf '%s' " + update::shell_quote(text)});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, text);
    }
    EXPECT_EQ(update::shell_quote(""), "''");
    // A single quote cannot be escaped inside single quotes. The quoted part is closed after "it",
    // an escaped quote follows, and a new quoted part holds the "s".
    EXPECT_EQ(update::shell_quote("it's"), R"('it'\''s')");
}

TEST(UpdateRelaunch, RelaunchCommandStartsTheBundledExecutable) {
    // With "exec" the program takes over the helper's process, so no shell stays behind waiting
    // for it.
    EXPECT_EQ(update::default_relaunch_cmd("/Applications/Quillet Voice.app"),
              "exec '/Applications/Quillet Voice.app/Contents/MacOS/quillet-voice'");
    // The second argument replaces the default path of the executable inside the bundle. Both
    // parts are joined before quoting.
    EXPECT_EQ(update::default_relaunch_cmd("/opt/it's.app", "bin/q"), R"(exec '/opt/it'\''s.app/bin/q')");
}

TEST(UpdateRelaunch, ScriptText) {
    // The order of the script matters. It waits up to 120 rounds of one second and gives up with
    // nothing moved if the process is still there. A stale backup is deleted first, because mv
    // would otherwise put the installed bundle inside that folder. The old bundle is kept until
    // the new one is in place, and is moved back if that step fails.
    const std::string want =
        "#!/bin/sh\n"
        "set -u\n"
        "PID=4242\n"
        "INSTALLED='/Apps/Quillet'\\''s.app'\n"
        "STAGED='/data/updates/staged-1.0.1/Quillet $x.app'\n"
        "BACKUP=\"$INSTALLED.update-backup\"\n"
        "\n"
        "tries=0\n"
        "while kill -0 \"$PID\" 2>/dev/null; do\n"
        "  sleep 1\n"
        "  tries=$((tries + 1))\n"
        "  if [ \"$tries\" -ge 120 ]; then\n"
        "    exit 1\n"
        "  fi\n"
        "done\n"
        "\n"
        "rm -rf \"$BACKUP\"\n"
        "if ! mv \"$INSTALLED\" \"$BACKUP\"; then\n"
        "  exit 1\n"
        "fi\n"
        "if ! mv \"$STAGED\" \"$INSTALLED\"; then\n"
        "  mv \"$BACKUP\" \"$INSTALLED\"\n"
        "  exit 1\n"
        "fi\n"
        "rm -rf \"$BACKUP\"\n"
        "exec 'x'\n";
    EXPECT_EQ(update::build_relaunch_script(4242, "/Apps/Quillet's.app", "/data/updates/staged-1.0.1/Quillet $x.app",
                                            "exec 'x'"),
              want);
}

TEST(UpdateRelaunch, BundleRoot) {
    struct Case { const char* name; const char* exe; std::optional<fs::path> want; };
    // The search goes from the executable upwards and stops at the first folder whose extension is
    // exactly ".app". For /a/Outer.app/Contents/Inner.app/exe that is Inner.app, and "x.app.bak"
    // does not count because its extension is ".bak".
    const Case cases[] = {
        {"inside a bundle", "/Applications/Quillet Voice.app/Contents/MacOS/quillet-voice", "/Applications/Quillet Voice.app"},
        {"nearest bundle wins", "/a/Outer.app/Contents/Inner.app/exe", "/a/Outer.app/Contents/Inner.app"},
        {"bare executable", "/usr/bin/quillet-voice", std::nullopt},
        {"extension must be exact", "/a/X.APP/exe", std::nullopt},
        {"not a suffix match", "/a/x.app.bak/exe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update::bundle_root_of(c.exe), c.want);
    }
    EXPECT_EQ(update::current_bundle_root(), std::nullopt) << "the test binary is not inside a bundle";
}

TEST(UpdateRelaunch, InstallingFromABareExecutableFailsAndWritesNoScript) {
    TempDir tmp;
    testing_support::ScopedEnv data("XDG_DATA_HOME", tmp.path().string());
    // The staged bundle does not exist either, but the missing installed bundle is what gets
    // reported: the place to swap is settled before anything else.
    auto r = update::install_staged_update_and_relaunch(tmp / "quillet/updates/staged-1.0.1/New.app");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain(), "not running from inside an installed .app bundle -- nothing to swap");
    EXPECT_FALSE(fs::exists(tmp / "quillet/updates/relaunch.sh"));
    // Confirms that the folder looked at above is the one the installer would have used, without
    // which the missing script would prove nothing.
    EXPECT_EQ(update::default_updates_dir(), tmp / "quillet/updates");
}

// The whole path: a signed zip of a new bundle is downloaded, verified and staged, then the
// relaunch helper waits for the "old process", swaps the bundles and starts the new one.
TEST(UpdateRelaunch, WholeUpdateSwapsTheBundleAfterTheOldProcessExits) {
    TempDir tmp;
    // A space, a dollar sign and both kinds of quote in the folder name go through the script
    // text, so a path left unquoted anywhere in the swap would break it.
    const fs::path apps = tmp / "Apps $HOME 'q' \"d\"";
    const fs::path installed = apps / "Quillet Voice.app";
    const fs::path exe_in_bundle = "Contents/MacOS/quillet-voice";
    fs::create_directories(installed / exe_in_bundle.parent_path());
    write_file(installed / exe_in_bundle, "old version");
    const fs::path relaunched_marker = tmp / "relaunched $x.txt";

    // The new bundle's executable records how it was started.
    const std::string new_exe = "#!/bin/sh\nprintf '%s' \"$0\" > " + update::shell_quote(relaunched_marker.string()) + "\n";
    const fs::path zip = tmp / "payload.zip";
    // The mode 0755 has to survive packing and unpacking, since the script executes this file
    // directly after the swap.
    update_testing::make_zip(zip, {{"Quillet Voice.app/", "", 0755},
                                   {"Quillet Voice.app/Contents/", "", 0755},
                                   {"Quillet Voice.app/Contents/MacOS/", "", 0755},
                                   {"Quillet Voice.app/Contents/MacOS/quillet-voice", new_exe, 0755}});
    const std::string payload = read_file(zip);

    update_testing::LocalHttps https(tmp / "server");
    https.server().add_file("quillet-1.0.1.zip", payload);
    const update_testing::TestKey key;
    update::AppcastItem item;
    item.version = "1.0.1";
    item.url = https.url("quillet-1.0.1.zip");
    // Signature and length both cover the zip file's exact bytes, so they are taken from the file
    // as written, not from its contents.
    item.signature = key.sign_hex(payload);
    item.length = payload.size();

    const fs::path updates = tmp / "data dir's" / "updates";
    auto channel = std::make_shared<update::UpdateChannel>();
    const update::UpdateState state =
        update::download_and_stage_update(item, channel, update::Version{1, 0, 0}, key.verifier(), updates);
    // Must be an ASSERT, because the std::get below throws on any other state.
    ASSERT_TRUE(std::holds_alternative<update::Ready>(state)) << update::display(state);
    const fs::path staged = std::get<update::Ready>(state).bundle;
    EXPECT_EQ(staged, updates / "staged-1.0.1" / "Quillet Voice.app");
    auto progress = channel->drain();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(update::display(progress.back()),
              "downloading update (" + std::to_string(payload.size()) + "/" + std::to_string(payload.size()) + " bytes)");

    const fs::path release = tmp / "old process may exit";
    // Stands in for the running program. It stays alive until the release file appears, so the
    // test decides when the swap may begin.
    platform::Child old_process = start_waiter(release);
    const std::string script = update::build_relaunch_script(static_cast<std::uint32_t>(old_process.pid()), installed,
                                                             staged, update::default_relaunch_cmd(installed));
    auto helper = update::spawn_relaunch_helper(script, updates / "relaunch.sh");
    ASSERT_TRUE(helper.has_value()) << helper.error().display();
    // Read, write and execute for the owner and nothing for others: nobody else can change the
    // script while it waits to run.
    EXPECT_EQ(fs::status(updates / "relaunch.sh").permissions() & fs::perms::all, fs::perms::owner_all);

    // While the old process lives, nothing is touched.
    auto early = helper->try_wait();
    // The outer value says that the query worked; the empty inner one says that the helper is
    // still waiting.
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(early->has_value());
    EXPECT_EQ(read_file(installed / exe_in_bundle), "old version");

    write_file(release, "");
    ASSERT_TRUE(old_process.wait().has_value());  // reaped, so `kill -0` sees it gone
    // The script ends with exec, so this status belongs to the new executable. Waiting for it also
    // guarantees that the marker file has been written before it is read below.
    const platform::ExitStatus done = wait_with_deadline(*helper);
    EXPECT_TRUE(done.success()) << done.display();

    EXPECT_EQ(read_file(installed / exe_in_bundle), new_exe);
    // The bundle was moved and not copied, so nothing remains at the staged path.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(installed.string() + ".update-backup"));
    // The recorded path must be the installed one. Starting from the staging folder would leave
    // the program running from a place that later updates reuse.
    EXPECT_EQ(read_file(relaunched_marker), (installed / exe_in_bundle).string());
}

TEST(UpdateRelaunch, FailedFinalMoveBringsTheBackupBack) {
    TempDir tmp;
    const fs::path installed = tmp / "it's here" / "Quillet.app";
    fs::create_directories(installed);
    write_file(installed / "exe", "old version");
    const fs::path relaunched_marker = tmp / "relaunched";
    // The waited-for process must be gone: use one that has already ended and been reaped.
    const fs::path release = tmp / "go";
    // Created before the waiter starts, so its loop ends at the first test.
    write_file(release, "");
    platform::Child gone = start_waiter(release);
    const auto gone_pid = static_cast<std::uint32_t>(gone.pid());
    ASSERT_TRUE(gone.wait().has_value());
    // The staged path does not exist, so the script's first move succeeds and its second fails.
    // That is the one moment when no bundle is installed, and the backup has to be moved back.
    const std::string script_for_gone = update::build_relaunch_script(gone_pid, installed, tmp / "no such staged.app",
                                                                      "touch " + update::shell_quote(relaunched_marker.string()));

    auto helper = update::spawn_relaunch_helper(script_for_gone, tmp / "relaunch.sh");
    ASSERT_TRUE(helper.has_value()) << helper.error().display();
    const platform::ExitStatus done = wait_with_deadline(*helper);
    // Status 1 comes from the script itself, after the old bundle has been restored.
    EXPECT_EQ(done.display(), "exit status: 1");
    EXPECT_EQ(read_file(installed / "exe"), "old version");
    EXPECT_FALSE(fs::exists(installed.string() + ".update-backup"));
    // The relaunch command would have created this file, so its absence shows that a failed swap
    // ends before the program is started.
    EXPECT_FALSE(fs::exists(relaunched_marker));
}

TEST(UpdateRelaunch, HelperScriptPathThatCannotBeWrittenIsAnIoError) {
    TempDir tmp;
    // The parent folder is missing and is not created for the caller, so writing the script fails.
    // The error kind is compared, not the text, which can depend on the system.
    auto helper = update::spawn_relaunch_helper("#!/bin/sh\n", tmp / "missing folder" / "relaunch.sh");
    ASSERT_FALSE(helper.has_value());
    EXPECT_EQ(helper.error().kind, update::UpdateError::Kind::Io);
}

}  // namespace
