// Downloads against a real HTTPS server on 127.0.0.1, with small files standing in for the
// models through the manager's catalogue settings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>

#include <functional>
#include <sstream>
#include <thread>

#include "asr/model_digest.h"
#include "asr/model_manager.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace voice_asr_whisper {
namespace {

namespace fs = std::filesystem;
using testing_support::HttpsRoute;
using testing_support::HttpsServer;
using testing_support::ScopedEnv;
using testing_support::byte_pattern;
using testing_support::files_in;
using testing_support::TempDir;

// Hashes a string by way of a scratch file, because the hasher takes a path, and removes that file
// again. Returns an empty string if hashing fails. Callers keep the scratch path outside the cache
// directory, so it does not show up when the cache is listed.
std::string digest_of(const std::string& contents, const fs::path& scratch) {
    testing_support::write_file(scratch, contents);
    auto d = sha256_file_hex(scratch);
    fs::remove(scratch);
    return d ? *d : "";
}

// A port nothing listens on: bound once by us, then released.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system choose a free one; getsockname then reads
    // back which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The socket address holds the port in network byte order, while the URL needs the host's.
    return ntohs(addr.sin_port);
}

// Gives each test its own HTTPS server, an empty cache path and a stream that collects warnings.
// The client is pointed at the server's certificate through the two CA variables. Tests set
// routes, run a manager against them, then look at the result, the request log, the warnings and
// the files left in the cache.
class ModelDownload : public testing::Test {
protected:
    ModelDownload()
        : server_(tmp_.path()),
          cert_(server_.cert_file().string()),
          curl_ca_("CURL_CA_BUNDLE", cert_),
          ssl_ca_("SSL_CERT_FILE", cert_),
          base_url_var_("QUILLET_MODEL_BASE_URL", nullptr) {
        // Three bodies fail in different ways against the 900 to 1100 range used below: 20 and 0
        // bytes fail on size, while other.bin has the right length of 1000 and can be caught by
        // its digest alone.
        server_.add_file("small.bin", body_);
        server_.add_file("other.bin", byte_pattern(1000, 'k'));
        server_.add_file("twenty.bin", byte_pattern(20, 'a'));
        server_.add_file("empty.bin", "");
        // The same good body is served under three prefixes, so the logged path tells which source
        // was used.
        for (const char* source : {"/mirror", "/repo", "/own"})
            server_.set_route(std::string(source) + "/small.bin", {.file = "small.bin"});
    }

    // The path must begin with a slash, since nothing is put between it and the base URL.
    std::string url(const std::string& path) const { return server_.base_url() + path; }

    // Builds a new manager on each call, so what a second call knows of the first comes from the
    // cache directory. An empty digest argument means the digest of body_; a test passes another
    // one to change what is expected. Without a mirror the first source is an empty string and the
    // download starts at /repo.
    ModelManager manager(bool with_mirror, std::string digest = "") {
        ModelManager::Settings s;
        s.catalogue[0] = {"small.bin", 900, 1100, digest.empty() ? digest_of(body_, tmp_ / "scratch") : digest};
        s.catalogue[1] = {"unused.bin", 5000, 6000, std::string(64, '0')};
        s.sources = {with_mirror ? url("/mirror") : "", url("/repo")};
        // The manager gets a pointer to the fixture's stream, so the text can be read after the
        // manager is gone.
        s.warnings = &warnings_;
        return ModelManager(cache_, s);
    }

    void expect_nothing_left() const {
        EXPECT_EQ(files_in(cache_), std::vector<std::string>{}) << "no .partial and no model may be left";
    }

    // The order of these members matters: the server is built from the directory, the certificate
    // path comes from the server, and the variables take the certificate path. Destruction runs
    // the other way, so the directory outlives the server that uses it.
    TempDir tmp_;
    HttpsServer server_;
    std::string cert_;
    ScopedEnv curl_ca_, ssl_ca_, base_url_var_;
    // Member initialisers run before the constructor's body, so body_ is ready when the
    // constructor hands it to the server.
    const std::string body_ = byte_pattern(1000, 'A');
    const fs::path cache_ = tmp_ / "cache" / "nested";  // does not exist until the first download
    std::ostringstream warnings_;
};

TEST_F(ModelDownload, SuccessCreatesTheCacheAndReportsProgress) {
    ASSERT_FALSE(fs::exists(cache_));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    auto got = manager(false).ensure_downloaded(ModelId::TinyEn,
                                                [&](std::uint64_t done, std::uint64_t total) {
                                                    calls.emplace_back(done, total);
                                                });
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, cache_ / "small.bin");
    EXPECT_EQ(testing_support::read_file(*got), body_);
    EXPECT_EQ(files_in(cache_), (std::vector<std::string>{"small.bin", "small.bin.verified"}));
    EXPECT_EQ(warnings_.str(), "");

    // Must come first, as back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    // The last report has to cover the whole body, with the total taken from the declared length.
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{1000}, std::uint64_t{1000}));
    // Strictly greater: a report that adds no new bytes counts as a failure.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The requested URL is the source followed by a slash and the catalogue's file name.
    EXPECT_EQ(requests[0].path, "/repo/small.bin");
    EXPECT_EQ(requests[0].user_agent, "quillet-voice-asr-whisper/0.1");

    // Now cached: no second request.
    ASSERT_TRUE(manager(false).ensure_downloaded(ModelId::TinyEn));
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ModelDownload, WithoutContentLengthProgressTotalIsZero) {
    server_.set_route("/repo/small.bin", {.file = "small.bin", .no_length = true});
    // The total starts at 99 so that the 0 expected below can come from nowhere but the callback.
    std::uint64_t last_done = 0, last_total = 99;
    auto got = manager(false).ensure_downloaded(ModelId::TinyEn, [&](std::uint64_t d, std::uint64_t t) {
        last_done = d;
        last_total = t;
    });
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(last_done, 1000u);
    EXPECT_EQ(last_total, 0u);
}

TEST_F(ModelDownload, HttpsRedirectIsFollowed) {
    // Both hops are on the same HTTPS server, and the request log must show them in this order. A
    // redirect to plain http is refused, as a case in FailuresLeaveNothingBehind shows.
    server_.set_route("/repo/small.bin", {.redirect = url("/elsewhere/copy.bin")});
    server_.set_route("/elsewhere/copy.bin", {.file = "small.bin"});
    auto got = manager(false).ensure_downloaded(ModelId::TinyEn);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(server_.request_paths(), (std::vector<std::string>{"/repo/small.bin", "/elsewhere/copy.bin"}));
}

TEST_F(ModelDownload, UpperCaseExpectedDigestMatches) {
    std::string upper = digest_of(body_, tmp_ / "scratch");
    // The hasher writes lower case, so an exact string comparison would reject this digest. The
    // inner cast is there because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto got = manager(false, upper).ensure_downloaded(ModelId::TinyEn);
    ASSERT_TRUE(got) << got.error().display();
}

TEST_F(ModelDownload, LeftoverPartialIsOverwritten) {
    fs::create_directories(cache_);
    // The leftover is longer than the model, 5000 bytes against 1000. Appending to it, or writing
    // over its start without truncating, would give a wrong size and digest. The listing at the
    // end also requires the leftover to be gone.
    testing_support::write_file(cache_ / "small.bin.partial", byte_pattern(5000, 'z'));
    auto got = manager(false).ensure_downloaded(ModelId::TinyEn);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(testing_support::read_file(*got), body_);
    EXPECT_EQ(files_in(cache_), (std::vector<std::string>{"small.bin", "small.bin.verified"}));
}

TEST_F(ModelDownload, FailuresLeaveNothingBehind) {
    const std::string digest = digest_of(body_, tmp_ / "scratch");
    const std::string other_digest = digest_of(byte_pattern(1000, 'k'), tmp_ / "scratch");
    struct Case {
        const char* name;
        HttpsRoute route;
        // If set, the whole error is compared. If not, want_text_part must occur in the displayed
        // text, because the rest of the wording belongs to the client library.
        std::optional<ModelError> want;         // exact error, when the text is ours
        const char* want_kind;
        const char* want_text_part;             // part of the HTTP client's message
        // Long enough to play no part, except in the last case, which sets 300 ms against a server
        // that waits 10 s.
        std::chrono::milliseconds time_limit{std::chrono::seconds(600)};
    };
    // A short body that arrives complete is a SizeMismatch, but one that ends before its declared
    // length is an Http error, since the transfer itself fails first. The body with the wrong
    // digest passes the size check with 1000 bytes and reports the expected digest, then the one
    // received.
    const Case cases[] = {
        {"404", {.status = 404}, ModelError{ModelError::Http{"The requested URL returned error: 404"}}, "Http", ""},
        {"500", {.status = 500}, ModelError{ModelError::Http{"The requested URL returned error: 500"}}, "Http", ""},
        {"20-byte body", {.file = "twenty.bin"}, ModelError{ModelError::SizeMismatch{{900, 1100}, 20}}, "SizeMismatch",
         ""},
        {"empty body", {.file = "empty.bin"}, ModelError{ModelError::SizeMismatch{{900, 1100}, 0}}, "SizeMismatch", ""},
        {"wrong digest", {.file = "other.bin"}, ModelError{ModelError::ShaMismatch{digest, other_digest}},
         "ShaMismatch", ""},
        {"truncated body", {.file = "small.bin", .truncate = 20}, std::nullopt, "Http", "transfer closed"},
        {"redirect to http", {.redirect = "http://127.0.0.1:" + std::to_string(server_.port()) + "/small.bin"},
         std::nullopt, "Http", "Protocol \"http\" not supported"},
        {"slow server past the time limit", {.file = "small.bin", .delay_seconds = 10}, std::nullopt, "Http",
         "the download took longer than the 300 ms limit (Operation timed out", std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's answer under the same path. The cache is not cleared
        // between cases, because each one must leave it empty for the next.
        server_.set_route("/repo/small.bin", c.route);
        ModelManager::Settings s;
        s.catalogue[0] = {"small.bin", 900, 1100, digest};
        s.sources = {"", url("/repo")};
        s.warnings = &warnings_;
        s.time_limit = c.time_limit;
        auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn);
        ASSERT_FALSE(got);
        EXPECT_STREQ(got.error().debug_name(), c.want_kind) << got.error().display();
        if (c.want) {
            EXPECT_EQ(got.error(), *c.want) << got.error().display();
        } else {
            EXPECT_NE(got.error().display().find(c.want_text_part), std::string::npos) << got.error().display();
        }
        expect_nothing_left();
        // The stream is not reset in this loop, so a warning from an earlier case would show here
        // too.
        EXPECT_EQ(warnings_.str(), "") << "a single source has nothing to fall back to";
    }
}

TEST_F(ModelDownload, ConnectionAndTlsFailures) {
    // Has its own directory, apart from the fixture server's files. Its two base URLs present
    // different certificates, one per failure.
    HttpsServer bad(tmp_ / "bad", {.bad_certificates = true});
    bad.add_file("small.bin", body_);
    struct Case {
        const char* name;
        std::string source;
        std::string ca_bundle;
        const char* want_text_part;
    };
    // The three cases fail at successive stages: connecting, checking the issuer, and checking the
    // host name. The last needs its own certificate as the CA bundle; with the fixture's, it would
    // already fail on the issuer and the name would not be what is reported.
    const Case cases[] = {
        {"connection refused", "https://127.0.0.1:" + std::to_string(closed_port()), cert_, "Couldn't connect"},
        // A real certificate for the right address, issued by an authority the client does not know.
        {"certificate from an unknown authority", bad.unknown_ca_base_url(), cert_,
         "SSL certificate problem: unable to get local issuer certificate"},
        // A trusted certificate that names another host.
        {"certificate for another host name", bad.wrong_host_base_url(), bad.wrong_host_cert_file().string(),
         "no alternative certificate subject name matches target host name '127.0.0.1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides the fixture's two variables for one case; they must be in place before the
        // download starts.
        ScopedEnv a("CURL_CA_BUNDLE", c.ca_bundle), b("SSL_CERT_FILE", c.ca_bundle);
        ModelManager::Settings s;
        s.catalogue[0] = {"small.bin", 900, 1100, digest_of(body_, tmp_ / "scratch")};
        s.sources = {"", c.source};
        s.warnings = &warnings_;
        auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn);
        ASSERT_FALSE(got);
        // Connection and TLS failures share the kind Http, so the text is what tells them apart.
        EXPECT_STREQ(got.error().debug_name(), "Http") << got.error().display();
        EXPECT_NE(got.error().display().find(c.want_text_part), std::string::npos) << got.error().display();
        expect_nothing_left();
    }
}

TEST_F(ModelDownload, BodiesThatCannotBeTheModelStopEarly) {
    struct Case {
        const char* name;
        HttpsRoute route;
        // The declared lengths are reported exactly, so low and high are equal there. For the
        // endless stream the size depends on how the data is split into chunks, which calls for a
        // range.
        std::uint64_t want_low, want_high;  // the reported size lies in [want_low, want_high]
        bool want_progress;
    };
    constexpr std::uint64_t MAX = 300000;
    constexpr std::uint64_t LARGEST_CHUNK = 16384;  // libcurl hands over at most this much at once
    // In the endless case, the chunk that crosses the limit is counted but not written. With full
    // chunks, 18 make 294912 bytes; the next would make 311296, above 300000, so that is the size
    // reported while the last progress stays at 294912. The other two cases are refused on the
    // declared length, before a byte of the body is reported.
    const Case cases[] = {
        {"endless stream without a length", {.file = "small.bin", .endless = true}, MAX + 1, MAX + LARGEST_CHUNK, true},
        {"declared length too large", {.file = "small.bin", .length = 1000000000000}, 1000000000000, 1000000000000,
         false},
        {"declared length too small", {.file = "small.bin", .length = 20}, 20, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.set_route("/repo/small.bin", c.route);
        ModelManager::Settings s;
        s.catalogue[0] = {"small.bin", 900, MAX, std::string(64, '0')};
        s.sources = {"", url("/repo")};
        s.warnings = &warnings_;
        std::uint64_t largest_written = 0;
        int progress_calls = 0;
        auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn, [&](std::uint64_t done, std::uint64_t) {
            largest_written = std::max(largest_written, done);
            ++progress_calls;
        });
        ASSERT_FALSE(got);
        // Must hold before the error is read as a SizeMismatch on the next line.
        ASSERT_TRUE(got.error().is<ModelError::SizeMismatch>()) << got.error().display();
        const auto& m = got.error().as<ModelError::SizeMismatch>();
        EXPECT_EQ(m.expected_range, std::make_pair(std::uint64_t{900}, MAX));
        EXPECT_GE(m.actual, c.want_low);
        EXPECT_LE(m.actual, c.want_high);
        EXPECT_LE(largest_written, MAX) << "never more than the largest model on disk";
        // Checked both ways: the endless stream must report progress, and a refused length must
        // report none.
        EXPECT_EQ(progress_calls > 0, c.want_progress);
        expect_nothing_left();
    }
}

// A TCP listener that never accepts: connecting succeeds, the TLS handshake never does.
class SilentListener {
public:
    // The port is left 0 for the system to choose and is read back with getsockname. Since the
    // socket is already listening when the constructor ends, the system completes TCP connections
    // without an accept call.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // The port stays occupied until here, so the listener has to outlive the downloads aimed at
    // it.
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ModelDownload, StalledServersFailSoonWithTheLimitNamed) {
    SilentListener silent;
    struct Case {
        const char* name;
        std::string source;
        HttpsRoute route;
        std::string want_text_part;
    };
    // The first two cases run into the speed limit, with no byte sent and with 300 of 1000. The
    // third has a TCP connection but no TLS session, and libcurl counts the handshake as part of
    // connecting, so the connect limit ends it. The expected texts stop before the client's own
    // figures, which vary from run to run.
    const Case cases[] = {
        {"server that never answers", url("/repo"), {.file = "small.bin", .stall_after = 0},
         "the server sent less than 1024 bytes/s for 1 s (Operation too slow."},
        {"server that stops mid-body", url("/repo"), {.file = "small.bin", .length = 1000, .stall_after = 300},
         "the server sent less than 1024 bytes/s for 1 s (Operation too slow."},
        {"no TLS handshake", "https://127.0.0.1:" + std::to_string(silent.port()), {},
         "no connection to the server within 500 ms ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.set_route("/repo/small.bin", c.route);
        ModelManager::Settings s;
        s.catalogue[0] = {"small.bin", 900, 1100, digest_of(body_, tmp_ / "scratch")};
        s.sources = {"", c.source};
        s.warnings = &warnings_;
        // Both limits are cut from their defaults of 15 s and 30 s to keep the test short. The
        // 1024 bytes/s in the expected text is the default, which stays unchanged.
        s.connect_timeout = std::chrono::milliseconds(500);
        s.low_speed_time = std::chrono::seconds(1);
        const auto start = std::chrono::steady_clock::now();
        auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn);
        // Leaves ample room above the 500 ms and 1 s limits, yet is far below the overall limit of
        // 600 s, so it shows which kind of limit ended the download.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ASSERT_FALSE(got);
        EXPECT_STREQ(got.error().debug_name(), "Http") << got.error().display();
        EXPECT_NE(got.error().display().find(c.want_text_part), std::string::npos) << got.error().display();
        expect_nothing_left();
    }
}

// Someone waiting to end the program gives the download up: a stalled server does not hold it for
// the speed limit's whole window, the partial file goes, and the next source is not tried.
TEST_F(ModelDownload, ADownloadGivenUpStopsAtOnceAndTriesNoOtherSource) {
    // Sends 300 of 1000 bytes and then stalls, so the download is still under way when it is given
    // up.
    server_.set_route("/mirror/small.bin", {.file = "small.bin", .length = 1000, .stall_after = 300});
    // Atomic because one thread writes it while the download's callback reads it.
    std::atomic<bool> keep_going{true};
    // Waits until a partial file holds some bytes before giving up, so the stop falls in the
    // middle of the body and there is a file to clean away. The 60 s deadline lets the thread end
    // even if no such file appears, so the join below cannot wait for ever.
    std::thread giver_up([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto partial_written = [&] {
            for (const auto& name : files_in(cache_))
                if (name.ends_with(".partial") && fs::file_size(cache_ / name) > 0) return true;
            return false;
        };
        while (!partial_written() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling a condition against a deadline
        keep_going = false;
    });
    ModelManager::Settings s;
    s.catalogue[0] = {"small.bin", 900, 1100, digest_of(body_, tmp_ / "scratch")};
    s.sources = {url("/mirror"), url("/repo")};
    s.warnings = &warnings_;
    s.low_speed_time = std::chrono::seconds(120);  // only giving up can end this download soon
    // The empty braces mean no progress callback. The last argument is the question whether to go
    // on; false ends the download.
    auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn, {}, [&] { return keep_going.load(); });
    // Joined before the first ASSERT, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    giver_up.join();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().display().find("the download was cancelled"), std::string::npos) << got.error().display();
    // /repo would have served a good model, so trying it would have turned the cancelled download
    // into a success.
    EXPECT_EQ(server_.request_paths(), std::vector<std::string>{"/mirror/small.bin"});
    expect_nothing_left();
}

// Most tests above that depend on a limit set a shorter one, so the values used by default are
// pinned here.
TEST(ModelDownloadLimits, Defaults) {
    const ModelManager::Settings s;
    EXPECT_EQ(s.time_limit, std::chrono::seconds(600));
    EXPECT_EQ(s.connect_timeout, std::chrono::seconds(15));
    EXPECT_EQ(s.low_speed_bytes, 1024u);
    EXPECT_EQ(s.low_speed_time, std::chrono::seconds(30));
}

TEST_F(ModelDownload, ARefusedClientSettingFailsTheDownload) {
    // libcurl refuses strings over 8 MB; the download must stop rather than go on without the URL.
    ModelManager::Settings s;
    s.catalogue[0] = {"small.bin", 900, 1100, std::string(64, '0')};
    s.sources = {"", url("/repo/") + std::string(9000000, 'a')};
    s.warnings = &warnings_;
    auto got = ModelManager(cache_, s).ensure_downloaded(ModelId::TinyEn);
    ASSERT_FALSE(got);
    // The whole text is compared: it names the refused option and gives libcurl's own description
    // of the error.
    EXPECT_EQ(got.error().display(),
              "model download failed: the HTTP client refused the setting CURLOPT_URL (A libcurl function was given a "
              "bad argument)");
    // The refusal has to come before any connection is made.
    EXPECT_TRUE(server_.requests().empty());
    expect_nothing_left();
}

TEST_F(ModelDownload, AVerifiedFileThatChangedIsCheckedAgain) {
    const fs::path model = cache_ / "small.bin";
    // Filled in anew for each case after its download. The lambdas below capture it by reference,
    // so they see the current value when they run.
    fs::file_time_type verified_time;
    // Has the model's length of 1000 bytes, so the size cannot give the change away.
    const std::string damaged = byte_pattern(1000, 'D');
    struct Case {
        const char* name;
        std::function<void()> change;
        std::size_t want_new_requests;
        std::string want_warning;
    };
    // Size and modification time decide whether the file is hashed again. In the first case both
    // match, so even damaged bytes are accepted without a request. A time 5 s later leads to a
    // hash, which still matches, so the file is kept. In the third, the rewrite changes the time,
    // the hash differs, and one new request follows.
    const Case cases[] = {
        {"unchanged size and time: trusted without hashing",
         [&] {
             testing_support::write_file(model, damaged);
             fs::last_write_time(model, verified_time);
         },
         0, ""},
        {"touched but intact: hashed once, kept", [&] { fs::last_write_time(model, verified_time + std::chrono::seconds(5)); },
         0, ""},
        {"rewritten with other bytes: deleted and fetched again", [&] { testing_support::write_file(model, damaged); }, 1,
         "warning: the cached small.bin changed since it was verified and no longer has the published SHA-256 "
         "(expected " +
             digest_of(body_, tmp_ / "scratch") + ", got " + digest_of(damaged, tmp_ / "scratch") +
             ") -- deleted it; downloading it again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly verified download.
        fs::remove_all(cache_);
        ASSERT_TRUE(manager(false).ensure_downloaded(ModelId::TinyEn));
        verified_time = fs::last_write_time(model);
        warnings_.str("");
        c.change();
        // The server's log grows over all cases, so each one counts from here.
        const auto before = server_.requests().size();
        auto got = manager(false).ensure_downloaded(ModelId::TinyEn);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(server_.requests().size() - before, c.want_new_requests);
        EXPECT_EQ(warnings_.str(), c.want_warning);
        // Without a new request there is nothing to compare: in the first case the file still
        // holds the damaged bytes by design.
        if (c.want_new_requests > 0) {
            EXPECT_EQ(testing_support::read_file(model), body_);
        }
    }
}

TEST_F(ModelDownload, MirrorFailureFallsBackWithAWarning) {
    struct Case {
        const char* name;
        HttpsRoute mirror;
        std::string want_error;
    };
    // One failure of each kind, an HTTP error, a wrong size and a wrong digest, must lead on to
    // the next source. The warning quotes the same text that the error would display.
    const Case cases[] = {
        {"mirror 404", {.status = 404}, "model download failed: The requested URL returned error: 404"},
        {"mirror sends 20 bytes", {.file = "twenty.bin"},
         "downloaded model size 20 bytes is outside the expected range (900, 1100); download was likely truncated "
         "or corrupted"},
        {"mirror sends a different file", {.file = "other.bin"},
         ModelError{ModelError::ShaMismatch{digest_of(body_, tmp_ / "scratch"),
                                            digest_of(byte_pattern(1000, 'k'), tmp_ / "scratch")}}
             .display()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A model cached by the previous case would be used at once, and the mirror would not be
        // asked.
        fs::remove_all(cache_);
        warnings_.str("");
        const auto before = server_.requests().size();
        server_.set_route("/mirror/small.bin", c.mirror);
        auto got = manager(true).ensure_downloaded(ModelId::TinyEn);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(testing_support::read_file(*got), body_);
        EXPECT_EQ(warnings_.str(), "warning: model download from " + url("/mirror/small.bin") + " failed (" +
                                       c.want_error + ") -- retrying against the next source.\n");
        const auto paths = server_.request_paths();
        // Takes the paths logged since this case began. The mirror must be asked once, before
        // /repo.
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()),
                  (std::vector<std::string>{"/mirror/small.bin", "/repo/small.bin"}));
        EXPECT_EQ(files_in(cache_), (std::vector<std::string>{"small.bin", "small.bin.verified"}));
    }
}

TEST_F(ModelDownload, WhenEverySourceFailsTheLastErrorIsReturned) {
    server_.set_route("/mirror/small.bin", {.status = 404});
    server_.set_route("/repo/small.bin", {.file = "twenty.bin"});
    auto got = manager(true).ensure_downloaded(ModelId::TinyEn);
    ASSERT_FALSE(got);
    // The mirror's 404 appears in the warning alone; the caller gets the error of the last source
    // tried.
    EXPECT_EQ(got.error(), (ModelError{ModelError::SizeMismatch{{900, 1100}, 20}}));
    EXPECT_EQ(warnings_.str(), "warning: model download from " + url("/mirror/small.bin") +
                                   " failed (model download failed: The requested URL returned error: 404) -- "
                                   "retrying against the next source.\n");
    expect_nothing_left();
}

TEST_F(ModelDownload, BaseUrlVariable) {
    // Expected ahead of any download warning, since the variable is judged before the first
    // request.
    const std::string rejected =
        "warning: QUILLET_MODEL_BASE_URL is not https:// -- ignoring it and using the default source. Model downloads "
        "are https-only.\n";
    struct Case {
        const char* name;
        std::string value;
        std::vector<std::string> want_paths;
        std::string want_warnings;
        bool want_ok;
    };
    // An http or empty value leaves both configured sources in use. Another https base replaces
    // them: "/own///" becomes "/own/small.bin", and "/missing/" fails after one request, with no
    // warning because nothing is left to try. Naming the mirror itself keeps /repo as the second
    // source.
    const Case cases[] = {
        {"http value: warning, then the default sources", "http://127.0.0.1:1/own", {"/mirror/small.bin",
         "/repo/small.bin"}, rejected + "warning: model download from " + url("/mirror/small.bin") +
         " failed (model download failed: The requested URL returned error: 404) -- retrying against the next "
         "source.\n", true},
        {"empty value: silently the default", "", {"/mirror/small.bin", "/repo/small.bin"},
         "warning: model download from " + url("/mirror/small.bin") +
         " failed (model download failed: The requested URL returned error: 404) -- retrying against the next "
         "source.\n", true},
        {"https value with trailing slashes: one slash", url("/own///"), {"/own/small.bin"}, "", true},
        {"failure from a chosen base is final", url("/missing/"), {"/missing/small.bin"}, "", false},
        {"the mirror named explicitly keeps the fallback", url("/mirror"), {"/mirror/small.bin",
         "/repo/small.bin"}, "warning: model download from " + url("/mirror/small.bin") +
         " failed (model download failed: The requested URL returned error: 404) -- retrying against the next "
         "source.\n", true},
    };
    // The mirror fails throughout, so a case that starts there can succeed only through the
    // fallback to /repo.
    server_.set_route("/mirror/small.bin", {.status = 404});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        warnings_.str("");
        const auto before = server_.requests().size();
        // Takes the place of the fixture's setting for one case. An empty string here is a
        // variable that is set but empty, unlike the null pointer the fixture passes.
        ScopedEnv var("QUILLET_MODEL_BASE_URL", c.value);
        auto got = manager(true).ensure_downloaded(ModelId::TinyEn);
        EXPECT_EQ(static_cast<bool>(got), c.want_ok);
        const auto paths = server_.request_paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end()), c.want_paths);
        EXPECT_EQ(warnings_.str(), c.want_warnings);
    }
}

}  // namespace
}  // namespace voice_asr_whisper
