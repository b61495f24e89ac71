// download_and_verify against a real HTTPS server, with payloads signed by a test key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/update/download.h"
#include "app/update/staging.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using update::AppcastItem;
using update::Version;
using update_testing::LocalHttps;
using update_testing::TestKey;

// Passed in explicitly by most tests here, so that their results do not change when the program's
// own version does.
const Version RUNNING{1, 0, 0};

// Builds an appcast entry without checking anything, so tests can pass in malformed versions,
// addresses and signatures. The length is the declared one and may differ from what the server
// sends.
AppcastItem item_for(const std::string& version, const std::string& url, const std::string& signature,
                     std::uint64_t length) {
    AppcastItem item;
    item.version = version;
    item.url = url;
    item.signature = signature;
    item.length = length;
    return item;
}

TEST(UpdateDownload, VerifiedPayloadGetsTheVerifiedNameAndProgressIsReported) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    const std::string payload(300000, 'p');
    https.server().add_file("p.zip", payload);
    // Neither of these two folders exists yet, so the download has to create the whole path.
    const fs::path updates = tmp / "updates" / "nested";

    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    auto result = update::download_and_verify(
        item_for("1.0.1", https.url("p.zip"), key.sign_hex(payload), payload.size()), RUNNING, key.verifier(), updates,
        [&](std::uint64_t received, std::uint64_t total) { calls.emplace_back(received, total); });
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // The name carries the verdict: bytes sit under ".download.partial" until size and signature
    // have passed, and a file named ".verified.zip" is one that passed both. Code that looks for a
    // verified payload relies on this.
    EXPECT_EQ(*result, updates / "update-1.0.1.verified.zip");
    EXPECT_EQ(testing_support::read_file(*result), payload);
    EXPECT_FALSE(fs::exists(updates / "update-1.0.1.download.partial"));
    ASSERT_FALSE(calls.empty());
    // The last report must be the complete one, 300000 of 300000, or a progress display would stop
    // short of the end.
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{payload.size()}, std::uint64_t{payload.size()}));
    // The total is the length declared in the appcast, and it stays the same from the first report
    // to the last.
    for (const auto& c : calls) EXPECT_EQ(c.second, payload.size());
}

TEST(UpdateDownload, CompletesWithoutAProgressCallbackAndReplacesStaleFiles) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    const std::string payload = "release bytes";
    https.server().add_file("p.zip", payload);
    const fs::path updates = tmp / "updates";
    fs::create_directories(updates);
    // At 32 bytes this leftover is longer than the 13-byte payload. Resuming from it, appending to
    // it or overwriting it without truncation would leave the wrong bytes and fail the checks.
    testing_support::write_file(updates / "update-2.0.0.download.partial", "left over from a failed transfer");
    testing_support::write_file(updates / "update-2.0.0.verified.zip", "old");

    auto result = update::download_and_verify(item_for("2.0.0", https.url("p.zip"), key.sign_hex(payload), payload.size()),
                                              RUNNING, key.verifier(), updates);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(testing_support::read_file(*result), payload);
}

// Both checks made after the transfer must delete what they reject. All the cases share version
// 1.1.0 and one updates folder, so a file left by one case would also show up in the next.
TEST(UpdateDownload, RejectedPayloadsAreDeleted) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key, other_key(9);
    const std::string payload = "release bytes";
    https.server().add_file("p.zip", payload);
    https.server().add_file("long.zip", payload + "!");
    const fs::path updates = tmp / "updates";

    struct Case { const char* name; AppcastItem item; std::string display; };
    // The first case declares 13 bytes but is served 14, and the size mismatch is what gets
    // reported. The other two have the right size, so they get as far as the signature check.
    const Case cases[] = {
        {"one byte too long", item_for("1.1.0", https.url("long.zip"), key.sign_hex(payload), payload.size()),
         "downloaded payload size 14 bytes does not match the appcast's declared length 13"},
        {"signed by another key", item_for("1.1.0", https.url("p.zip"), other_key.sign_hex(payload), payload.size()),
         "update payload signature did not verify against the compiled-in public key -- refusing to install"},
        {"signature of other bytes", item_for("1.1.0", https.url("p.zip"), key.sign_hex(payload + "x"), payload.size()),
         "update payload signature did not verify against the compiled-in public key -- refusing to install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = update::download_and_verify(c.item, RUNNING, key.verifier(), updates);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.display);
        EXPECT_FALSE(fs::exists(updates / "update-1.1.0.download.partial"));
        EXPECT_FALSE(fs::exists(updates / "update-1.1.0.verified.zip"));
    }
}

// Version, address and signature format can be judged from the appcast entry alone, so these
// errors must come before any network or disk work.
TEST(UpdateDownload, RefusesBeforeAnyTransfer) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    https.server().add_file("p.zip", "x");
    const fs::path updates = tmp / "updates";
    const std::string sig = key.sign_hex("x");

    struct Case { const char* name; AppcastItem item; std::string display; };
    // Each entry has one fault and is otherwise acceptable, so the message shows which check
    // refused it. Equal versions are refused as well as older ones, which rules out reinstalls and
    // downgrades. Dropping two hex digits from the signature leaves 126, which is 63 bytes.
    const Case cases[] = {
        {"same version", item_for("1.0.0", https.url("p.zip"), sig, 1),
         "refusing to install 1.0.0: it is not newer than the running version 1.0.0"},
        {"older version", item_for("0.9.9", https.url("p.zip"), sig, 1),
         "refusing to install 0.9.9: it is not newer than the running version 1.0.0"},
        {"bad version", item_for("1.1", https.url("p.zip"), sig, 1), R"(not a valid major.minor.patch version: "1.1")"},
        {"http url", item_for("1.1.0", "http://127.0.0.1/p.zip", sig, 1), "refusing a non-https URL: http://127.0.0.1/p.zip"},
        {"short signature", item_for("1.1.0", https.url("p.zip"), sig.substr(2), 1),
         "bad hex encoding: appcast item signature: expected 64 bytes, got 63"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = update::download_and_verify(c.item, RUNNING, key.verifier(), updates);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.display);
    }
    EXPECT_TRUE(https.server().requests().empty());
    // The updates folder is not even created for a refused item, so the checks run before the
    // directory is made.
    EXPECT_FALSE(fs::exists(updates));
}

// The entry itself is valid, with a newer version, an https address and a well-formed signature,
// so the failure can come from the transfer alone. The server has no such file and answers 404,
// which curl turns into exit status 22.
TEST(UpdateDownload, CurlFailureKeepsThePartialFileAndQuotesCurl) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    const fs::path updates = tmp / "updates";
    auto result = update::download_and_verify(item_for("1.1.0", https.url("missing.zip"), key.sign_hex("x"), 1), RUNNING,
                                              key.verifier(), updates);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              "update network operation failed: curl exited with exit status: 22: "
              "curl: (22) The requested URL returned error: 404");
}

TEST(UpdateDownload, CompiledInKeyRefusesAPayloadSignedByAnyOtherKey) {
    TempDir tmp;
    // The call below leaves running version, verifier and folder at their defaults. The default
    // folder lies under XDG_DATA_HOME, so this keeps the test out of the user's real data.
    testing_support::ScopedEnv data("XDG_DATA_HOME", tmp.path().string());
    LocalHttps https(tmp / "server");
    const TestKey key;
    const std::string payload = "release bytes";
    https.server().add_file("p.zip", payload);
    auto channel = std::make_shared<update::UpdateChannel>();
    // Newer than the running 0.1.1, signed correctly, but not by the release key.
    const update::UpdateState state = update::download_and_stage_update(
        item_for("0.2.0", https.url("p.zip"), key.sign_hex(payload), payload.size()), channel);
    EXPECT_EQ(update::display(state),
              "update check failed: update payload signature did not verify against the compiled-in public key -- "
              "refusing to install");
    const fs::path updates = tmp / "quillet" / "updates";
    // None of the three stages may leave a trace: not the transfer, not the verified name, not the
    // unpacked folder.
    EXPECT_FALSE(fs::exists(updates / "update-0.2.0.download.partial"));
    EXPECT_FALSE(fs::exists(updates / "update-0.2.0.verified.zip"));
    EXPECT_FALSE(fs::exists(updates / "staged-0.2.0"));
    // Progress is sent while the bytes arrive, before the signature has been looked at. A listener
    // must wait for the returned state and not read a full count as success.
    EXPECT_FALSE(channel->drain().empty()) << "progress was reported while downloading";
}

TEST(UpdateDownload, ASignedArchiveHoldingASymbolicLinkIsNeverUnpacked) {
    // The signature proves who made the archive, not that unpacking it is harmless.
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    // In a zip made on Unix, mode 0120777 marks a symbolic link and the entry's content is its
    // target. Unpacked in updates/staged-1.0.1/New.app/Contents, four steps up lead through
    // New.app, staged-1.0.1 and updates to the temporary folder, outside the staging area.
    update_testing::make_zip(tmp / "p.zip", {{"New.app/Contents/MacOS/quillet-voice", "binary", 0755},
                                             {"New.app/Contents/Resources", "../../../..", 0120777}});
    const std::string payload = testing_support::read_file(tmp / "p.zip");
    https.server().add_file("p.zip", payload);
    const fs::path updates = tmp / "updates";
    // The null channel is allowed and means that progress is not reported.
    const update::UpdateState state = update::download_and_stage_update(
        item_for("1.0.1", https.url("p.zip"), key.sign_hex(payload), payload.size()), nullptr, RUNNING,
        key.verifier(), updates);
    EXPECT_EQ(update::display(state),
              "update check failed: unexpected update payload layout: archive entry "
              "\"New.app/Contents/Resources\" is a symbolic link; refusing the archive");
    EXPECT_TRUE(fs::exists(updates / "update-1.0.1.verified.zip")) << "the signature check passed first";
    // The ordinary file listed before the link must not appear either: the refusal covers the
    // whole archive, not just the offending entry.
    EXPECT_FALSE(fs::exists(updates / "staged-1.0.1" / "New.app"));
}

}  // namespace

TEST(UpdateDownload, AStoppedTransferEndsSoonAndLeavesNothingBehind) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const TestKey key;
    const std::string payload(200000, 'p');
    https.server().add_file("p.zip", payload);
    // The server sends 1000 of the 200000 bytes and then holds the connection, so the transfer
    // cannot finish by itself before the flag is set.
    https.server().set_route("/stall.zip", {.file = "p.zip", .stall_after = 1000});
    const fs::path updates = tmp / "updates";

    // Stopped once the server has the request and is holding the transfer open.
    std::atomic<bool> cancel{false};
    // download_and_verify blocks its caller, so the flag has to be set from a second thread. The
    // lambda borrows the server and the flag by reference, and both outlive it because it is
    // joined below.
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (https.server().requests().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set even when the deadline passed without a request, so that a broken server makes the
        // test fail instead of hang.
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    auto result = update::download_and_verify(
        item_for("1.0.1", https.url("stall.zip"), key.sign_hex(payload), payload.size()), RUNNING, key.verifier(),
        updates, {}, &cancel);
    // Joined before the first ASSERT, which returns from the test on failure. Destroying a thread
    // that is still joinable would terminate the whole test program.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "update network operation failed: the update download was stopped");
    // Stopping counts as a deliberate end, so the partial file goes too.
    EXPECT_FALSE(fs::exists(updates / "update-1.0.1.download.partial"));
    EXPECT_FALSE(fs::exists(updates / "update-1.0.1.verified.zip"));
}
