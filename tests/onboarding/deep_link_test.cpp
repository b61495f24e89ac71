/*
 * Checks which links are accepted and how an accepted one reaches the external opener program. A
 * table drives is_valid_url directly, while open_deep_link is tried with a string that fails this
 * check and must come back as an error. The opener tests call open_url_with, which is told what
 * program to run, and give it a shell script in a temporary folder. The script notes its arguments
 * in a file beside itself and ends with a chosen status, so both directions of the call can be
 * checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/onboarding/deep_link.h"
#include "platform/url_opener.h"
#include "support/temp_dir.h"

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(DeepLink, RecognisesUrls) {
    struct Case {
        const char* url;
        bool want;
    };
    // The scheme has to start with a letter and have something after its colon. A % needs two hex
    // digits (%20 passes, %zz and %4 do not), and spaces, quotes, line breaks and raw non-ASCII
    // bytes are refused.
    const Case cases[] = {
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", true},
        {"https://example.com/a%20b?q=1#frag", true},
        {"settings://sound", true},
        {"file:///home/user/My%20Folder", true},
        {"", false},
        {"no scheme here", false},
        {":missing-scheme", false},
        {"https:", false},
        {"-flag:value", false},
        {"1http://x", false},
        {"https://exa mple.com", false},
        {"https://example.com/\"quoted\"", false},
        {"https://example.com/%zz", false},
        {"https://example.com/%4", false},
        {"https://example.com/caf\xc3\xa9", false},
        {"https://example.com/\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(onboarding::is_valid_url(c.url), c.want);
    }
}

TEST(DeepLink, InvalidUrlIsAnErrorAndOpensNothing) {
    auto r = onboarding::open_deep_link("not a url");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "not a valid URL: not a url");
}

namespace {
// A stand-in opener that records how many arguments it got and the first one, then exits with
// the status named in its own file.
std::filesystem::path fake_opener(const TempDir& dir, int status) {
    auto script = dir / "opener";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\nexit " +
                           std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}
}  // namespace

TEST(UrlOpener, PassesTheUrlAsOneArgumentWithoutAShell) {
    TempDir dir;
    // A shell would act on the ;, $(...), quotes and backticks, so the text survives unchanged
    // only if it goes straight into the argument list.
    const std::string url = "https://example.com/a;b?c=$(touch%20pwned)&d='e'`f`";
    auto opened = platform::open_url_with(fake_opener(dir, 0), url);
    ASSERT_TRUE(opened) << opened.error().chain();
    EXPECT_TRUE(*opened);
    EXPECT_EQ(read_file(dir / "args"), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(UrlOpener, ReportsRefusalAndMissingOpener) {
    TempDir dir;
    // Status 3 means the opener ran and declined: a successful result holding false. The error
    // side is kept for an opener that could not be started.
    auto refused = platform::open_url_with(fake_opener(dir, 3), "https://example.com");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);

    auto missing = platform::open_url_with(dir / "no-such-opener", "https://example.com");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(),
              "could not start " + (dir / "no-such-opener").string() + ": No such file or directory");
}
