// The `models` command driven in-process with a manager whose catalogue describes small files,
// for the paths that need a genuine model (which cannot exist here).
#include "app/models/models_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/models/download_progress.h"
#include "asr/model_digest.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
using voice_asr_whisper::ModelManager;

// The line is redrawn only when the whole percentage changes. 5 of 1000 is still 0% and prints
// nothing, 10 of 1000 gives 1%, and 999 of 1000 is rounded down to 99%. Each update starts with a
// carriage return, so it overwrites the one before.
TEST(ModelsCommand, ProgressLine) {
    std::ostringstream err;
    auto progress = models::progress_line(err);
    progress(10, 0);  // unknown total: nothing shown
    progress(1, 1000);
    progress(5, 1000);  // still 0%
    progress(10, 1000);
    progress(999, 1000);
    progress(1000, 1000);
    EXPECT_EQ(err.str(),
              "\r    0%  (1/1000 bytes)"
              "\r    1%  (10/1000 bytes)"
              "\r   99%  (999/1000 bytes)"
              "\r  100%  (1000/1000 bytes)");
}

// Gives each test a fresh directory, a two-entry catalogue of tiny files and string streams in
// place of the console. Tests may still change settings_ before they build the manager from it.
class ModelsCommandSeam : public testing::Test {
protected:
    ModelsCommandSeam() {
        // Must be written before the next line, which takes the digest of this very file. Its 1000
        // bytes lie within the entry's range of 900 to 1100.
        write_file(tmp_ / "mine.bin", body_);
        settings_.catalogue[0] = {"ggml-tiny.en.bin", 900, 1100, *voice_asr_whisper::sha256_file_hex(tmp_ / "mine.bin")};
        settings_.catalogue[1] = {"ggml-base.en.bin", 5000, 6000, std::string(64, '0')};
        // The manager's warnings go to the same stream as the command's own errors, so one check
        // of err_ covers both.
        settings_.warnings = &err_;
    }

    // Declared before cache_, whose initializer uses it; members are initialized in order of
    // declaration.
    TempDir tmp_;
    const std::string body_ = std::string(1000, 'm');
    const fs::path cache_ = tmp_ / "cache";
    ModelManager::Settings settings_;
    std::ostringstream out_, err_;
};

TEST_F(ModelsCommandSeam, ImportSuccess) {
    cli::ModelsArgs args;
    args.import_file = tmp_ / "mine.bin";
    auto r = models::run_with(args, ModelManager(cache_, settings_), out_, err_);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(out_.str(), "importing " + (tmp_ / "mine.bin").string() + " ...\ndone: " +
                              (cache_ / "ggml-tiny.en.bin").string() + "\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(testing_support::read_file(cache_ / "ggml-tiny.en.bin"), body_);
}

TEST_F(ModelsCommandSeam, DownloadSuccessShowsProgress) {
    testing_support::HttpsServer server(tmp_.path());
    server.add_file("ggml-tiny.en.bin", body_);
    const std::string cert = server.cert_file().string();
    // Both variables name the test server's certificate, so that the HTTPS download can verify it.
    // The objects have names so that they last until the end of the test.
    ScopedEnv a("CURL_CA_BUNDLE", cert), b("SSL_CERT_FILE", cert), c("QUILLET_MODEL_BASE_URL", nullptr);
    // This base address ends in a slash and the one in the listing test does not; in both cases
    // the expected output has exactly one slash before the file name.
    settings_.sources = {"", server.base_url() + "/"};

    cli::ModelsArgs args;
    args.download = cli::ModelArg::TinyEn;
    auto r = models::run_with(args, ModelManager(cache_, settings_), out_, err_);
    ASSERT_TRUE(r) << r.error().chain();
    // The second newline ends the progress line, which is drawn on the error stream without a
    // newline of its own.
    EXPECT_EQ(out_.str(), "downloading ggml-tiny.en.bin from " + server.base_url() + "/ggml-tiny.en.bin ...\n\ndone: " +
                              (cache_ / "ggml-tiny.en.bin").string() + "\n");
    // Only the final update is compared, since the steps before it depend on how the data arrives
    // in pieces.
    const std::string last = "\r  100%  (1000/1000 bytes)";
    // Without this check a shorter output would make the unsigned subtraction below wrap around.
    ASSERT_GE(err_.str().size(), last.size());
    EXPECT_EQ(err_.str().substr(err_.str().size() - last.size()), last);
    EXPECT_EQ(testing_support::read_file(cache_ / "ggml-tiny.en.bin"), body_);
}

TEST_F(ModelsCommandSeam, ListShowsCacheStatus) {
    fs::create_directories(cache_);
    // 5500 bytes fits the entry's range of 5000 to 6000, so it is listed as cached. The tiny model
    // has no file and shows the other status.
    write_file(cache_ / "ggml-base.en.bin", std::string(5500, 'x'));
    settings_.sources = {"", "https://models.example/files"};
    ScopedEnv c("QUILLET_MODEL_BASE_URL", nullptr);
    // Empty arguments, with neither an import nor a download, select the listing.
    auto r = models::run_with({}, ModelManager(cache_, settings_), out_, err_);
    ASSERT_TRUE(r) << r.error().chain();
    // The sizes read "0-0 MB" because both catalogue ranges are only a few thousand bytes.
    EXPECT_EQ(out_.str(), "model cache directory: " + cache_.string() +
                              "\n\n"
                              "  ggml-tiny.en.bin     not cached   expected size 0-0 MB   "
                              "https://models.example/files/ggml-tiny.en.bin\n"
                              "  ggml-base.en.bin     cached       expected size 0-0 MB   "
                              "https://models.example/files/ggml-base.en.bin\n"
                              "\nDownload one with: quillet-voice models --download tiny.en|base.en\n");
}

}  // namespace
