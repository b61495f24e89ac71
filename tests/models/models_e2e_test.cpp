// `quillet-voice models` run as a user would, with its cache in a private folder.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "asr/model_source.h"
#include "support/https_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::files_in;
using testing_support::TempDir;

// The whole of stderr for one warning, newline included, so a run that warns twice is matched by
// joining two copies.
const std::string HTTP_WARNING =
    "warning: QUILLET_MODEL_BASE_URL is not https:// -- ignoring it and using the default source. Model downloads "
    "are https-only.\n";

// Makes a file of model size without writing its content: resize_file extends the empty file, the
// added bytes read as zeros, and a file system that supports holes stores next to nothing. Checks
// that look only at the size accept such a file; a digest check does not.
void sparse_file(const fs::path& p, std::uintmax_t size) {
    fs::create_directories(p.parent_path());
    testing_support::write_file(p, "");
    fs::resize_file(p, size);
}

class ModelsCli : public testing::Test {
protected:
    // Takes the arguments by value because the binary's path is put in front of them as argv[0];
    // callers pass just what a user would type after the program name.
    ProcessResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
        args.insert(args.begin(), testing_support::quillet_binary());
        return testing_support::run_process(args, options(env));
    }

    // Points home, XDG and cache folders into the test's own temporary folder, so the user's real
    // cache is neither read nor changed. A nullopt value means the child runs without that
    // variable, which keeps a base URL set in the developer's shell from altering the expected
    // output.
    ProcessOptions options(const std::map<std::string, std::optional<std::string>>& env) const {
        ProcessOptions opts;
        opts.env = {
            {"HOME", tmp_.path().string()},
            {"XDG_DATA_HOME", (tmp_ / "data").string()},
            {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
            {"XDG_STATE_HOME", (tmp_ / "state").string()},
            {"QUILLET_WHISPER_MODEL_DIR", cache_.string()},
            {"QUILLET_MODEL_BASE_URL", std::nullopt},
        };
        // Applied last so that a test can replace a default or, with nullopt, take it away, as the
        // test of the XDG fallback does with QUILLET_WHISPER_MODEL_DIR.
        for (auto& [k, v] : env) opts.env[k] = v;
        return opts;
    }

    // Builds the exact text expected from `models`; only the tiny row's status varies. The status
    // is padded to 12 columns: "not cached" gets 2 spaces, "cached" gets 6. It must not be longer
    // than 12 characters, since the unsigned subtraction would wrap round to a huge count.
    std::string listing(const std::string& base, const char* tiny_status = "not cached") const {
        return "model cache directory: " + cache_.string() +
               "\n\n"
               "  ggml-tiny.en.bin     " + std::string(tiny_status) + std::string(12 - std::string(tiny_status).size(), ' ') +
               " expected size 70-80 MB   " + base + "/ggml-tiny.en.bin\n"
               "  ggml-base.en.bin     not cached   expected size 140-156 MB   " + base + "/ggml-base.en.bin\n"
               "\nDownload one with: quillet-voice models --download tiny.en|base.en\n";
    }

    TempDir tmp_;
    // Members are initialised in declaration order, so this has to stay below tmp_, from which it
    // is built.
    const fs::path cache_ = tmp_ / "models";
    // Read from the program's own table, so the expected listings follow when the default source
    // changes.
    const std::string default_base_ = voice_asr_whisper::built_in_sources().default_base();
};

TEST_F(ModelsCli, List) {
    // want_base has no trailing slash because listing() adds the one before the file name: a base
    // ending in "x//" must be shown as "x/ggml-tiny.en.bin".
    struct Case {
        const char* name;
        std::optional<std::string> base_url;
        std::string want_base;
        std::string want_err;
    };
    const Case cases[] = {
        {"built-in source", std::nullopt, default_base_, ""},
        {"empty variable is unset", std::string(""), default_base_, ""},
        {"https base with trailing slashes", std::string("https://models.example/x//"), "https://models.example/x", ""},
        // The base URL is resolved for every URL shown, so the warning comes once per row.
        {"http base ignored", std::string("http://models.example/x"), default_base_, HTTP_WARNING + HTTP_WARNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run({"models"}, {{"QUILLET_MODEL_BASE_URL", c.base_url}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, listing(c.want_base));
        EXPECT_EQ(r.err, c.want_err);
    }
    EXPECT_FALSE(fs::exists(cache_)) << "listing does not create the cache";
}

// The listing judges a model by its size alone: 77704715 zero bytes lie within 70-80 MB and count
// as cached, while the 1234-byte file is reported like an absent one.
TEST_F(ModelsCli, ListShowsACachedModel) {
    sparse_file(cache_ / "ggml-tiny.en.bin", 77704715);
    sparse_file(cache_ / "ggml-base.en.bin", 1234);  // implausible size: not cached
    auto r = run({"models"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, listing(default_base_, "cached"));
    EXPECT_EQ(r.err, "");
}

// --path takes precedence over --download: the folder is printed, no download is announced and the
// folder is not even created.
TEST_F(ModelsCli, PathPrintsOneLineAndTouchesNothing) {
    auto r = run({"models", "--path", "--download", "tiny.en"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, cache_.string() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(cache_));
}

TEST_F(ModelsCli, PathDefaultsToTheXdgDataFolder) {
    auto r = run({"models", "--path"}, {{"QUILLET_WHISPER_MODEL_DIR", std::nullopt}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, (tmp_ / "data" / "quillet" / "models").string() + "\n");
}

TEST_F(ModelsCli, DownloadOfACachedModelMakesNoRequest) {
    sparse_file(cache_ / "ggml-tiny.en.bin", 75000000);  // corrupt content, plausible size
    // The source is a loopback port where no server has been started, so an attempted request
    // would end in an error instead of exit code 0 and an empty stderr.
    auto r = run({"models", "--download", "tiny.en"}, {{"QUILLET_MODEL_BASE_URL", "https://127.0.0.1:1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "ggml-tiny.en.bin already cached at " + (cache_ / "ggml-tiny.en.bin").string() + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ModelsCli, FailedDownloadLeavesNothingBehind) {
    testing_support::HttpsServer server(tmp_.path());
    server.add_file("ggml-tiny.en.bin", std::string(20, 'x'));
    const std::string cert = server.cert_file().string();
    // The base URL is given with a trailing slash, yet the announced URL and the requested path
    // have a single one. Both certificate variables name the test server's own certificate,
    // because which one is read depends on the TLS library in use.
    auto r = run({"models", "--download", "tiny.en"}, {{"QUILLET_MODEL_BASE_URL", server.base_url() + "/"},
                                                        {"CURL_CA_BUNDLE", cert},
                                                        {"SSL_CERT_FILE", cert}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "downloading ggml-tiny.en.bin from " + server.base_url() + "/ggml-tiny.en.bin ...\n");
    // The declared length already rules the body out, so nothing is written and no progress shown.
    EXPECT_EQ(r.err,
              "Error: downloading ggml-tiny.en.bin: downloaded model size 20 bytes is outside the expected range "
              "(70000000, 80000000); download was likely truncated or corrupted\n");
    EXPECT_EQ(files_in(cache_), std::vector<std::string>{});
    // Exactly one request: a body of the wrong size is not asked for again.
    EXPECT_EQ(server.request_paths(), std::vector<std::string>{"/ggml-tiny.en.bin"});
}

TEST_F(ModelsCli, ImportRefusesAFileThatIsNotAModel) {
    const fs::path small = tmp_ / "notes.bin";
    testing_support::write_file(small, "not a model");
    const fs::path fake_tiny = tmp_ / "fake-tiny.bin";
    sparse_file(fake_tiny, 77704715);  // the published size, but all zeros
    // The file to import must stay at index 2 of args, where the loop picks it up for the expected
    // "importing" line.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string want_err;
    };
    // The checks run from size to digest. Without --model the size picks the model: 11 bytes match
    // none, 77704715 matches tiny.en and goes on to the digest. With --model base.en the same file
    // already fails on size.
    const Case cases[] = {
        {"size fits no model", {"models", "--import", small.string()},
         "Error: importing " + small.string() + ": model file not imported: " + small.string() +
             " is 11 bytes, which fits neither ggml-tiny.en.bin (70000000-80000000 bytes) nor ggml-base.en.bin "
             "(140000000-156000000 bytes)\n"},
        {"wrong size for the named model", {"models", "--import", fake_tiny.string(), "--model", "base.en"},
         "Error: importing " + fake_tiny.string() + ": model file not imported: " + fake_tiny.string() +
             " is 77704715 bytes, outside the expected range (140000000, 156000000) of ggml-base.en.bin\n"},
        {"right size, wrong digest", {"models", "--import", fake_tiny.string()},
         "Error: importing " + fake_tiny.string() + ": model file not imported: " + fake_tiny.string() +
             " has SHA-256 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "importing " + c.args[2] + " ...\n");
        // Compared as a prefix because the last case stops just before the digest. A shorter
        // stderr still fails, since substr then returns less than the expected text.
        EXPECT_EQ(r.err.substr(0, c.want_err.size()), c.want_err);
        EXPECT_EQ(files_in(cache_), std::vector<std::string>{});
    }
}

TEST_F(ModelsCli, ListShowsLeftoverPartialsAndRemovesStaleOnes) {
    fs::create_directories(cache_);
    const std::string stale = "ggml-tiny.en.bin.1073741823.deadbeef.partial";  // no such process
    // The number in a partial's name is the process that writes it. The test's own id belongs to a
    // process that stays alive during the run, so this file must be kept.
    const std::string live = "ggml-base.en.bin." + std::to_string(::getpid()) + ".abcdefgh.partial";
    testing_support::write_file(cache_ / stale, "x");
    testing_support::write_file(cache_ / live, "x");
    auto r = run({"models"});
    EXPECT_EQ(r.exit_code, 0);
    std::string want = listing(default_base_);
    const std::string tail = "\nDownload one with";
    // The partial rows go between the model rows and the blank line before the hint, the live one
    // first. The listing that reports the stale file also deletes it, which the last check
    // confirms.
    want.insert(want.find(tail), "  " + live + "  partial download in progress (process " + std::to_string(::getpid()) +
                                     ")\n  " + stale + "  stale partial download, removed\n");
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(cache_), std::vector<std::string>{live});
}

TEST_F(ModelsCli, InterruptedDownloadLeavesNoPartial) {
    testing_support::HttpsServer server(tmp_.path());
    server.add_file("ggml-tiny.en.bin", std::string(200000, 'x'));
    // A plausible length, then silence: the download stays in flight until the signal.
    server.set_route("/ggml-tiny.en.bin", {.length = 75000000, .stall_after = 100000});
    const std::string cert = server.cert_file().string();
    // Both signals use the same cache folder, so the second round relies on the first having left
    // it empty; a leftover partial would end its wait before its own download had begun.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        testing_support::Process p({testing_support::quillet_binary(), "models", "--download", "tiny.en"},
                                   options({{"QUILLET_MODEL_BASE_URL", server.base_url()},
                                            {"CURL_CA_BUNDLE", cert},
                                            {"SSL_CERT_FILE", cert}}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto partial_present = [&] {
            for (const auto& name : files_in(cache_))
                if (name.ends_with(".partial")) return true;
            return false;
        };
        // The signal must not be sent before a partial exists, or there would be nothing to clean
        // up and the test would pass without proving anything. The wait can also end at the
        // deadline, hence the check that follows it.
        while (!partial_present() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(partial_present()) << "the download never started writing";
        ASSERT_EQ(::kill(p.pid(), sig), 0);
        const auto r = p.finish(std::chrono::seconds(20));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.term_signal, sig) << "the process ends by the signal, as it would without the clean-up";
        EXPECT_EQ(files_in(cache_), std::vector<std::string>{});
    }
}

}  // namespace
