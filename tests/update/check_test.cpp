// check_now against a real HTTPS server on 127.0.0.1, through the real /usr/bin/curl.
#include <gtest/gtest.h>

#include "app/update/update_check.h"
#include "support/temp_dir.h"
#include "update/update_fixtures.h"

namespace {

using testing_support::HttpsRoute;
using testing_support::TempDir;
using update::Version;
using update_testing::appcast_json;
using update_testing::item_json;
using update_testing::LocalHttps;

// A signature of the form the appcast needs: 128 hex digits, which stand for 64 bytes. No payload
// is downloaded in these tests, so it need not match a key.
const std::string SIG(128, 'a');

TEST(UpdateCheck, ReportsUpToDateAndAvailableFromTheServer) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    https.server().add_file("current.json", appcast_json({item_json("1.0.0", "https://h/a", SIG, 1)}));
    https.server().add_file("newer.json", appcast_json({item_json("0.9.0", "https://h/a", SIG, 1),
                                                        item_json("1.0.1", "https://h/b", SIG, 7)}));
    const Version running{1, 0, 0};
    EXPECT_EQ(update::display(update::check_now(https.url("current.json"), running)), "up to date");
    auto state = update::check_now(https.url("newer.json"), running);
    EXPECT_EQ(update::display(state), "update available: 1.0.1");
    // Must stay an ASSERT: std::get on the next line throws if the state holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<update::Available>(state));
    EXPECT_EQ(std::get<update::Available>(state).item.url, "https://h/b");
}

TEST(UpdateCheck, RefusesNonHttpsAddressesWithoutFetching) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    https.server().add_file("a.json", appcast_json({item_json("9.0.0", "https://h/a", SIG, 1)}));
    // Cutting off the scheme leaves the host and port, so the upper-case address below leads to
    // the live server. Had it been fetched, the request would appear in the log checked at the
    // end.
    const std::string base = https.server().base_url().substr(std::string("https://").size());
    const std::vector<std::string> urls = {"http://" + base + "/a.json", "HTTPS://" + base + "/a.json", "ftp://x/a.json", ""};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(update::display(update::check_now(url, Version{1, 0, 0})),
                  "update check failed: refusing a non-https URL: " + url);
    }
    EXPECT_TRUE(https.server().requests().empty());
}

// Walks through the ways a check can fail, in the order they can occur: the transfer, the UTF-8
// test on the response, the JSON parse, and then the content of the feed.
TEST(UpdateCheck, ReportsCurlFailuresWithItsStatusAndMessage) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    HttpsRoute to_http;
    to_http.redirect = "http://127.0.0.1:1/a.json";
    https.server().set_route("/redirect.json", to_http);
    // The bad byte follows the eleven characters {"items": " which fill offsets 0 to 10, hence the
    // offset 11 expected below.
    https.server().add_file("binary.json", std::string("{\"items\": \"\xff\"}"));
    https.server().add_file("broken.json", "{\"items\": [");
    https.server().add_file("empty.json", "{\"items\": []}");
    const Version running{1, 0, 0};

    EXPECT_EQ(update::display(update::check_now(https.url("missing.json"), running)),
              "update check failed: update network operation failed: curl exited with exit status: 22: "
              "curl: (22) The requested URL returned error: 404");
    // A redirect to plain http is refused by curl itself.
    const std::string redirected = update::display(update::check_now(https.url("redirect.json"), running));
    // Exit status 1 is curl's unsupported protocol; a followed redirect would have given a
    // connection error instead. Just the prefix is compared, because curl's wording differs
    // between versions.
    EXPECT_TRUE(redirected.starts_with("update check failed: update network operation failed: curl exited with exit status: 1: "))
        << redirected;
    EXPECT_EQ(update::display(update::check_now(https.url("binary.json"), running)),
              "update check failed: update network operation failed: appcast response was not valid UTF-8: "
              "invalid byte sequence at offset 11");
    EXPECT_TRUE(update::display(update::check_now(https.url("broken.json"), running))
                    .starts_with("update check failed: malformed appcast: [json.exception.parse_error"));
    // Valid JSON with an empty list must be an error. Reporting "up to date" would hide a broken
    // feed.
    EXPECT_EQ(update::display(update::check_now(https.url("empty.json"), running)),
              "update check failed: malformed appcast: appcast has no items");
}

TEST(UpdateCheck, UntrustedCertificateFails) {
    TempDir tmp;
    LocalHttps https(tmp / "server");
    https.server().add_file("a.json", appcast_json({item_json("9.0.0", "https://h/a", SIG, 1)}));
    // Points curl at a CA file that does not exist, which it reports as exit status 77. The feed
    // offers 9.0.0, so a check that skipped certificate validation would show an available update
    // instead.
    testing_support::ScopedEnv no_trust("CURL_CA_BUNDLE", (tmp / "no-such-ca.pem").string());
    const std::string text = update::display(update::check_now(https.url("a.json"), Version{1, 0, 0}));
    EXPECT_TRUE(text.starts_with("update check failed: update network operation failed: curl exited with exit status: 77: "))
        << text;
}

}  // namespace

namespace {

TEST(UpdateCheck, TakesBracketsAndBracesInTheAddressLiterally) {
    // Without --globoff curl would read "[1-2]" and "{a,b}" as patterns and fetch several
    // addresses (or refuse the address outright).
    TempDir tmp;
    LocalHttps https(tmp / "server");
    const std::string name = "feed[1-2]{a,b}.json";
    https.server().add_file(name, appcast_json({item_json("1.0.0", "https://h/a", SIG, 1)}));
    EXPECT_EQ(update::display(update::check_now(https.url(name), Version{1, 0, 0})), "up to date");
    // Read as patterns, the name would expand to two times two, so four addresses. One logged
    // request with the literal name rules that out.
    EXPECT_EQ(https.server().request_paths(), std::vector<std::string>{"/" + name});
}

}  // namespace
