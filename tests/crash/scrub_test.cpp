/*
 * Checks which parts of a text are blanked before it goes into a report: long quotes, e-mail
 * addresses and long runs of digits. Two tables give the input and the exact result, with pairs on
 * either side of each limit. The form that writes into buffers supplied by the caller is then
 * compared with the string form and tried with too little room, and both the handling of broken
 * UTF-8 and the subsystem names are covered at the end.
 */
#include <gtest/gtest.h>

#include "app/diagnostics/crash_hook.h"
#include "app/diagnostics/scrub.h"

using diagnostics::scrub_sensitive;

TEST(ScrubSensitive, Cases) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // Quotes are kept up to 8 characters and digit runs up to 6. Length is counted in characters:
    // eight é take 16 bytes and still stay. Escapes count as written, so he said \"hi\" to me is
    // 20 characters with its two backslashes. An unterminated long quote is blanked to the end of
    // the text and gets a closing mark.
    const Case cases[] = {
        {"short quote kept", "opened \"notes\" ok", "opened \"notes\" ok"},
        {"eight characters kept", "\"abcdefgh\"", "\"abcdefgh\""},
        {"nine characters redacted", "\"abcdefghi\"", "\"<redacted 9 chars>\""},
        {"40-character path", "reading \"/Users/someone/Documents/private/abc.txt\" failed",
         "reading \"<redacted 40 chars>\" failed"},
        {"characters not bytes", "\"ééééééééé\"", "\"<redacted 9 chars>\""},
        {"short non-ASCII kept", "\"éééééééé\"", "\"éééééééé\""},
        {"escaped quote stays inside", R"(say "he said \"hi\" to me" end)", R"(say "<redacted 20 chars>" end)"},
        {"unterminated long quote", "tail \"this runs to the end", "tail \"<redacted 20 chars>\""},
        {"unterminated short quote kept", "tail \"short", "tail \"short"},
        {"email in angle brackets", "from <jane@example.com> today", "from <redacted-email> today"},
        {"at sign without a dot after it", "ping @channel and user@localhost", "ping @channel and user@localhost"},
        {"dot only before the at sign", "first.last@host", "first.last@host"},
        {"second at sign limits the domain", "a@b@c.d", "a@b@c.d"},
        {"six digits kept", "code 123456", "code 123456"},
        {"seven digits redacted", "code 1234567", "code <redacted-digits>"},
        {"phone without separators", "call 4155550123 now", "call <redacted-digits> now"},
        {"time of day kept", "at 12:30:45", "at 12:30:45"},
        {"digits inside a long quote go with it", "\"card 4111111111111111\"", "\"<redacted 21 chars>\""},
        {"empty", "", ""},
        {"double spaces survive", "a  b", "a  b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrub_sensitive(c.in), c.want);
    }
}

TEST(ScrubSensitive, OtherQuotationMarksAndGroupedNumbers) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // Separators do not hide a long number: 555-123-4567 is taken as one run and replaced, yet the
    // date 2026-12-15 stays although it has 8 digits. An apostrophe inside a word neither opens
    // nor closes a single quote, so 'I don't know why' counts as 16 characters. An unterminated
    // single quote blanks nothing, unlike the straight and curly double ones.
    const Case cases[] = {
        {"long single quote", "reading '/home/someone/private/notes.txt' failed",
         "reading '<redacted 31 chars>' failed"},
        {"short single quote kept", "key 'mode' unknown", "key 'mode' unknown"},
        {"apostrophes are not quotation marks", "don't stop, it's fine and we'll see",
         "don't stop, it's fine and we'll see"},
        {"apostrophe inside a single quote", "said 'I don't know why' then", "said '<redacted 16 chars>' then"},
        {"unterminated single quote quotes nothing", "the 'rest of this line", "the 'rest of this line"},
        {"curly double quote", "heard \u201Cmeet me at the usual place\u201D ok", "heard \u201C<redacted 26 chars>\u201D ok"},
        {"curly single quote", "heard \u2018meet me at noon\u2019 ok", "heard \u2018<redacted 15 chars>\u2019 ok"},
        {"curly apostrophe", "it\u2019s fine, we\u2019ll see", "it\u2019s fine, we\u2019ll see"},
        {"unterminated curly double quote", "tail \u201Cthis runs to the end", "tail \u201C<redacted 20 chars>\u201D"},
        {"card number in groups", "card 4111 1111 1111 1111 declined", "card <redacted-digits> declined"},
        {"card number with dashes", "card 4111-1111-1111-1111.", "card <redacted-digits>."},
        {"phone number with dashes", "call 555-123-4567 now", "call <redacted-digits> now"},
        {"phone number with a country code", "call 1-555-123-4567", "call <redacted-digits>"},
        {"date kept", "on 2026-12-15 at 09:30", "on 2026-12-15 at 09:30"},
        {"two small numbers kept", "sizes 12 345 ok", "sizes 12 345 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrub_sensitive(c.in), c.want);
    }
}

TEST(ScrubSensitive, FixedBufferFormMatchesAndTruncates) {
    std::string in = "user bob@example.com sent \"a very long quoted text here\" and 98765432";
    char out[256], scratch[512];
    // The result is read by the returned length, so this check does not depend on a terminating
    // null.
    std::size_t n = diagnostics::scrub_sensitive_into(in, out, sizeof out, scratch, sizeof scratch);
    EXPECT_EQ(std::string(out, n), scrub_sensitive(in));

    char small[10], small_scratch[10];
    // Ten bytes cannot hold this text. The result has to be cut to the buffer, and only its length
    // is checked, not where the cut falls.
    n = diagnostics::scrub_sensitive_into(in, small, sizeof small, small_scratch, sizeof small_scratch);
    EXPECT_LE(n, sizeof small);
}

TEST(ScrubSensitive, InvalidUtf8NeverFails) {
    // None of the nine quoted bytes is valid UTF-8, and each counts as one character. The digits
    // come last, so finding them replaced shows that the scan got past the lone lead byte and the
    // bad byte after the at sign.
    std::string junk = "\"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\" \xc3 x@\xff.y 12345678";
    auto out = scrub_sensitive(junk);
    EXPECT_NE(out.find("<redacted 9 chars>"), std::string::npos);
    EXPECT_NE(out.find("<redacted-digits>"), std::string::npos);
}

TEST(Subsystem, Names) {
    EXPECT_STREQ(diagnostics::subsystem_name(0), "startup");
    EXPECT_STREQ(diagnostics::subsystem_name(4), "transcribe");
    EXPECT_STREQ(diagnostics::subsystem_name(9), "diagnostics");
    // Numbers past the named ones still give a printable name, here for 10 and for a value as far
    // out as 200.
    EXPECT_STREQ(diagnostics::subsystem_name(10), "unknown");
    EXPECT_STREQ(diagnostics::subsystem_name(200), "unknown");
}
