// Two downloads or two imports of one model at the same time, in one process: each writes its own
// temporary file, so neither truncates or verifies the other's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "asr/model_digest.h"
#include "asr/model_manager.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::byte_pattern;
using testing_support::files_in;
using testing_support::TempDir;
using testing_support::write_file;

// Starts both callables and returns once both have ended, so locals they capture by reference stay
// alive and their results can be read without a lock. Both arguments share the type F; two lambdas
// have different types, which is why callers wrap them in std::function<void()>.
template <class F>
void run_together(F a, F b) {
    std::thread first(a), second(b);
    first.join();
    second.join();
}

TEST(ModelConcurrency, TwoDownloadsOfOneModelBothEndVerified) {
    TempDir tmp;
    testing_support::HttpsServer server(tmp.path());
    const std::string body = byte_pattern(1000, 'A');
    server.add_file("small.bin", body);
    // Both requests wait at the server, so both transfers are under way at once.
    server.set_route("/small.bin", {.file = "small.bin", .delay_seconds = 0.5});
    const std::string cert = server.cert_file().string();
    // The environment is set before the threads start, because changing it while another thread
    // reads it is a data race.
    ScopedEnv a("CURL_CA_BUNDLE", cert), b("SSL_CERT_FILE", cert), c("QUILLET_MODEL_BASE_URL", nullptr);
    write_file(tmp / "body", body);

    ModelManager::Settings s;
    // The range 900 to 1100 admits the 1000-byte body, and the digest is taken from the same
    // bytes.
    s.catalogue[0] = {"small.bin", 900, 1100, *sha256_file_hex(tmp / "body")};
    s.sources = {"", server.base_url()};
    const fs::path cache = tmp / "cache";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Without this, the second round would find the first round's verified model and download
        // nothing.
        fs::remove_all(cache);
        std::optional<quillet::Expected<fs::path, ModelError>> first, second;
        // Each thread builds its own manager and fills its own optional, so the two meet in the
        // cache directory and not in a shared manager.
        run_together(std::function<void()>([&] { first = ModelManager(cache, s).ensure_downloaded(ModelId::TinyEn); }),
                     std::function<void()>([&] { second = ModelManager(cache, s).ensure_downloaded(ModelId::TinyEn); }));
        for (auto* r : {&first, &second}) {
            // Here r points to an optional: **r is the Expected inside it, and ***r is the path.
            ASSERT_TRUE(**r) << (**r).error().display();
            EXPECT_EQ(read_file(***r), body);
        }
        // The list must match exactly, so a temporary file left by either download fails the test.
        EXPECT_EQ(files_in(cache), (std::vector<std::string>{"small.bin", "small.bin.verified"}));
    }
}

TEST(ModelConcurrency, TwoImportsEachVerifyTheirOwnFile) {
    TempDir tmp;
    // Large enough that the two copies overlap.
    constexpr std::size_t SIZE = 8 << 20;
    const std::string genuine = byte_pattern(SIZE, 'g');
    const std::string other = byte_pattern(SIZE, 'o');
    write_file(tmp / "genuine.bin", genuine);
    write_file(tmp / "other.bin", other);
    const std::string genuine_digest = *sha256_file_hex(tmp / "genuine.bin");
    const std::string other_digest = *sha256_file_hex(tmp / "other.bin");

    ModelManager::Settings s;
    // Both files are SIZE bytes long and pass the size range, which leaves the digest as the one
    // thing that tells them apart.
    s.catalogue[0] = {"small.bin", SIZE - 10, SIZE + 10, genuine_digest};
    s.sources = {"", "https://127.0.0.1:1"};  // never contacted
    const fs::path cache = tmp / "cache";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(cache);
        std::optional<quillet::Expected<ImportedModel, ModelError>> good, bad;
        run_together(std::function<void()>([&] { good = ModelManager(cache, s).import_file(tmp / "genuine.bin"); }),
                     std::function<void()>([&] { bad = ModelManager(cache, s).import_file(tmp / "other.bin"); }));
        ASSERT_TRUE(*good) << (*good).error().display();
        // The wrong file must be refused whichever import finishes first.
        ASSERT_FALSE(*bad);
        EXPECT_EQ((*bad).error().display(), "model file not imported: " + (tmp / "other.bin").string() +
                                                " has SHA-256 " + other_digest + ", but the published small.bin has " +
                                                genuine_digest + "; it is a different or damaged file");
        // The refused import must neither replace nor remove the genuine model that the other
        // thread put in place.
        EXPECT_EQ(*sha256_file_hex(cache / "small.bin"), genuine_digest);
        EXPECT_EQ(files_in(cache), (std::vector<std::string>{"small.bin", "small.bin.verified"}));
    }
}

}  // namespace
}  // namespace voice_asr_whisper
