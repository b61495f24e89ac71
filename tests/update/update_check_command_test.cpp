// `quillet-voice update-check`, the built binary run as a user would.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::quillet_binary;
using testing_support::run_process;

// An entry without a value means the variable is unset, which differs from one set to an empty
// string. The timeout ends a hung binary instead of the whole test run.
ProcessOptions with_env(std::map<std::string, std::optional<std::string>> env) {
    ProcessOptions o;
    o.env = std::move(env);
    o.timeout = std::chrono::seconds(60);
    return o;
}

TEST(UpdateCheckCommand, WithoutAnAddressExplainsHowToSetOne) {
    testing_support::TempDir tmp;
    // Unset and empty must behave alike. HOME points into the temporary directory, so the run does
    // not depend on the home folder of whoever starts the tests.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        auto r = run_process({quillet_binary(), "update-check"},
                             with_env({{"QUILLET_UPDATE_APPCAST_URL", value}, {"HOME", tmp.path().string()}}));
        // A missing address is not a failure: the explanation goes to standard output and the exit
        // code stays 0.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out,
                  "automatic updates are not configured in this build.\n"
                  "set QUILLET_UPDATE_APPCAST_URL=https://<host>/appcast.json to check against one.\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(UpdateCheckCommand, PrintsTheStateFromTheServer) {
    testing_support::TempDir tmp;
    // The server and its certificate setting live until the end of the test, so they cover both
    // runs of the binary.
    update_testing::LocalHttps https(tmp / "server");
    // A made-up signature of the right length, 128 hex digits for 64 bytes, is enough. The state
    // is printed without a payload being fetched from the item's address or verified.
    const std::string sig(128, 'a');
    https.server().add_file("current.json",
                            update_testing::appcast_json({update_testing::item_json("0.1.1", "https://h/a", sig, 1)}));
    https.server().add_file("newer.json",
                            update_testing::appcast_json({update_testing::item_json("0.2.0", "https://h/a", sig, 1)}));
    struct Case { const char* name; std::string file; std::string last_line; };
    const Case cases[] = {
        {"same version", "current.json", "up to date\n"},
        {"newer version", "newer.json", "update available: 0.2.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = https.url(c.file);
        auto r = run_process({quillet_binary(), "update-check"},
                             with_env({{"QUILLET_UPDATE_APPCAST_URL", url}, {"HOME", tmp.path().string()}}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The running version 0.1.1 decides both cases: the item 0.1.1 equals it and 0.2.0 is
        // above it. When the version of the program changes, this text and the items above must
        // follow.
        EXPECT_EQ(r.out, "checking " + url + " for updates (current version 0.1.1)...\n" + c.last_line);
        EXPECT_EQ(r.err, "");
    }
}

// The address is refused for its scheme, so nothing has to listen on port 1. The progress line is
// still printed first, and standard error carries the error alone.
TEST(UpdateCheckCommand, AFailedCheckExitsOneWithTheErrorAlone) {
    testing_support::TempDir tmp;
    auto r = run_process({quillet_binary(), "update-check"},
                         with_env({{"QUILLET_UPDATE_APPCAST_URL", "http://127.0.0.1:1/appcast.json"},
                                   {"HOME", tmp.path().string()}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "checking http://127.0.0.1:1/appcast.json for updates (current version 0.1.1)...\n");
    EXPECT_EQ(r.err, "Error: refusing a non-https URL: http://127.0.0.1:1/appcast.json\n");
}

}  // namespace

namespace {

// prlimit sets the memory limit and then runs the binary under it. Collecting the whole response
// before measuring it would hit that limit, and the run would not end with the expected message.
// The size must therefore be checked while data arrives.
TEST(UpdateCheckCommand, AnEndlessAppcastIsRefusedAtOneMebibyteWithinAMemoryBound) {
    testing_support::TempDir tmp;
    update_testing::LocalHttps https(tmp / "server");
    testing_support::HttpsRoute endless;
    endless.endless = true;  // far more than memory may follow
    https.server().set_route("/endless.json", endless);
    const std::string url = https.url("endless.json");
    // The heap may not grow anywhere near what the server sends.
    auto r = run_process({"/usr/bin/prlimit", testing_support::memory_limit(), quillet_binary(), "update-check"},
                         with_env({{"QUILLET_UPDATE_APPCAST_URL", url}, {"HOME", tmp.path().string()}}));
    // prlimit replaces itself with the binary, so the exit code and both streams are those of
    // update-check.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "checking " + url + " for updates (current version 0.1.1)...\n");
    // The limit is 1024 * 1024 = 1048576 bytes, and passing it refuses the response instead of
    // parsing the part already received.
    EXPECT_EQ(r.err,
              "Error: update network operation failed: appcast response is larger than 1048576 bytes (1 MiB); "
              "refusing it\n");
}

}  // namespace
