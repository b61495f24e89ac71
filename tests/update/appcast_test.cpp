/*
 * Checks the appcast code in two stages and then the wording of its results. parse_appcast is
 * tested for the shape of the JSON alone: fields, types and duplicate keys. evaluate_appcast takes
 * the same kind of document plus the running version, and is tested for what it offers and for the
 * contents it refuses in an item. Most tests are tables of named cases compared by exact display
 * text, so a change to a message in the update code has to be made here too. The last two tests
 * build states and errors directly, without a document.
 */
#include <gtest/gtest.h>

#include "app/update/update_check.h"
#include "update/update_fixtures.h"

namespace {

using update::Version;
using update_testing::appcast_json;
using update_testing::item_json;

// 128 hex digits decode to the 64 bytes an item's signature must have. The same filler serves
// every item, and offers still come back, so evaluate_appcast looks at the signature's form and
// does not verify it against a payload.
const std::string SIG(128, 'a');

// Folds both outcomes into one string, so a table can expect an offer, "up to date" or an error in
// the same column. Despite the name, a successful result is turned into text as well.
std::string failed_text(const update::UpdateResult<update::UpdateState>& r) {
    return r.has_value() ? update::display(*r) : r.error().display();
}

TEST(UpdateAppcast, ReadsItemsWithOptionalFieldsAndIgnoresUnknownKeys) {
    // The repeated "a" sits inside the value of an unknown key and is let through; a key repeated
    // directly in an item is refused, as the next test shows. The two-digit signatures pass
    // because their length is not a matter for the parser. In the second item a null `notes` and
    // an absent `pub_date` both read as nullopt.
    const std::string doc = R"({"title": "x", "items": [
        {"version": "1.0.0", "url": "https://h/a.zip", "signature": "ab", "length": 12,
         "notes": "fixes", "pub_date": "2026-01-01", "extra": {"a": 1, "a": 2}},
        {"version": "2.0.0", "url": "https://h/b.zip", "signature": "cd", "length": 0, "notes": null}]})";
    auto items = update::parse_appcast(doc);
    ASSERT_TRUE(items.has_value()) << items.error().display();
    // Has to stop the test on failure, since the lines below index both items.
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].version, "1.0.0");
    EXPECT_EQ((*items)[0].url, "https://h/a.zip");
    EXPECT_EQ((*items)[0].signature, "ab");
    EXPECT_EQ((*items)[0].length, 12u);
    EXPECT_EQ((*items)[0].notes, "fixes");
    EXPECT_EQ((*items)[0].pub_date, "2026-01-01");
    EXPECT_EQ((*items)[1].notes, std::nullopt);
    EXPECT_EQ((*items)[1].pub_date, std::nullopt);
}

TEST(UpdateAppcast, RefusesMalformedDocuments) {
    struct Case { const char* name; std::string doc; std::string display; };
    // Each row carries one fault, so the expected text names exactly that one. The empty
    // signatures are accepted at this stage, which lets the `length` rows reach their own error.
    // In the last row both arrays are empty, yet the duplicate key is reported rather than
    // "appcast has no items".
    const Case cases[] = {
        {"empty items", R"({"items": []})", "malformed appcast: appcast has no items"},
        {"no items", R"({"item": []})", "malformed appcast: missing field `items`"},
        {"not an object", R"([1])", "malformed appcast: expected a JSON object"},
        {"items not an array", R"({"items": {}})", "malformed appcast: field `items` must be an array"},
        {"missing signature", R"({"items": [{"version": "1.0.0", "url": "https://h", "length": 1}]})",
         "malformed appcast: items[0]: missing field `signature`"},
        {"negative length", R"({"items": [{"version": "1.0.0", "url": "https://h", "signature": "", "length": -1}]})",
         "malformed appcast: items[0]: field `length` must be an unsigned integer"},
        {"fractional length", R"({"items": [{"version": "1.0.0", "url": "https://h", "signature": "", "length": 1.5}]})",
         "malformed appcast: items[0]: field `length` must be an unsigned integer"},
        {"version as number", R"({"items": [{"version": 1, "url": "https://h", "signature": "", "length": 1}]})",
         "malformed appcast: items[0]: field `version` must be a string"},
        {"duplicate url in an item",
         R"({"items": [{"version": "1.0.0", "url": "https://h", "url": "https://evil", "signature": "", "length": 1}]})",
         "malformed appcast: duplicate key `url` in an appcast item"},
        {"duplicate unknown key in an item",
         R"({"items": [{"version": "1.0.0", "x": 1, "x": 2, "url": "https://h", "signature": "", "length": 1}]})",
         "malformed appcast: duplicate key `x` in an appcast item"},
        {"duplicate items", R"({"items": [], "items": []})", "malformed appcast: duplicate key `items` in the appcast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = update::parse_appcast(c.doc);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), c.display);
    }
    // The wording after the prefix comes from the JSON library and may vary with its release, so
    // only the kind and the start of the message are compared.
    auto syntax = update::parse_appcast("{\"items\": [");
    ASSERT_FALSE(syntax.has_value());
    EXPECT_EQ(syntax.error().kind, update::UpdateError::Kind::MalformedAppcast);
    EXPECT_NE(syntax.error().display().find("malformed appcast: [json.exception.parse_error"), std::string::npos);
}

TEST(UpdateAppcast, ChoosesTheEarliestOfTheNewestAndComparesWithTheRunningVersion) {
    const Version running{1, 0, 0};
    struct Case { const char* name; std::vector<std::string> items; std::string want; };
    // " 02.0.0 " compares as 2.0.0, newer than 1.0.0, but is displayed as written: its leading
    // space follows the one after the colon, hence two spaces in the expected text.
    const Case cases[] = {
        {"newer offered", {item_json("1.0.1", "https://h/a", SIG, 1)}, "update available: 1.0.1"},
        {"equal is up to date", {item_json("1.0.0", "https://h/a", SIG, 1)}, "up to date"},
        {"older is up to date, not an error", {item_json("0.9.0", "https://h/a", SIG, 1)}, "up to date"},
        {"version text kept as written", {item_json(" 02.0.0 ", "https://h/a", SIG, 1)}, "update available:  02.0.0 "},
        {"newest anywhere in the list",
         {item_json("1.1.0", "https://h/a", SIG, 1), item_json("3.0.0", "https://h/b", SIG, 1),
          item_json("2.0.0", "https://h/c", SIG, 1)},
         "update available: 3.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failed_text(update::evaluate_appcast(appcast_json(c.items), running)), c.want);
    }

    // Equal highest versions: the first one in the array is offered.
    auto r = update::evaluate_appcast(appcast_json({item_json("2.0.0", "https://h/first", SIG, 1),
                                                    item_json("02.0.0", "https://h/second", SIG, 2)}),
                                      running);
    // 2.0.0 and 02.0.0 are the same version, so version order cannot decide between them; the URL
    // and the length, 1 against 2, tell which entry was taken.
    ASSERT_TRUE(r.has_value());
    auto* available = std::get_if<update::Available>(&*r);
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(available->item.url, "https://h/first");
    EXPECT_EQ(available->item.length, 1u);
}

TEST(UpdateAppcast, OneBadItemFailsTheWholeCheck) {
    const Version running{1, 0, 0};
    const std::string good = item_json("9.0.0", "https://h/a", SIG, 1);
    struct Case { const char* name; std::string bad; std::string display; };
    // Apart from "1.2", the bad items are version 0.1.0, older than the running one, and would
    // never be offered; they must still fail the check. The scheme is matched case-sensitively.
    // 127 digits fail for being odd, while 126 decode cleanly to 63 bytes and fail on the size.
    const Case cases[] = {
        {"http url", item_json("0.1.0", "http://h/a", SIG, 1), "refusing a non-https URL: http://h/a"},
        {"capital scheme", item_json("0.1.0", "HTTPS://h/a", SIG, 1), "refusing a non-https URL: HTTPS://h/a"},
        {"two-part version", item_json("1.2", "https://h/a", SIG, 1),
         R"(not a valid major.minor.patch version: "1.2")"},
        {"127 hex digits", item_json("0.1.0", "https://h/a", std::string(127, 'a'), 1),
         "bad hex encoding: odd-length hex string (127 chars)"},
        {"126 hex digits", item_json("0.1.0", "https://h/a", std::string(126, 'a'), 1),
         "bad hex encoding: appcast item signature: expected 64 bytes, got 63"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before and after the newest item alike.
        EXPECT_EQ(failed_text(update::evaluate_appcast(appcast_json({good, c.bad}), running)), c.display);
        // With the bad item first and last, neither stopping early at a good item nor checking
        // just the chosen one would pass.
        EXPECT_EQ(failed_text(update::evaluate_appcast(appcast_json({c.bad, good}), running)), c.display);
    }
}

TEST(UpdateState, DisplayTexts) {
    update::AppcastItem item;
    item.version = "1.2.3";
    struct Case { const char* name; update::UpdateState state; const char* want; };
    // A total of 0 means the size is unknown, so {10, 0} shows the bytes received and leaves out
    // the "/total" part.
    const Case cases[] = {
        {"up to date", update::UpToDate{}, "up to date"},
        {"available", update::Available{item}, "update available: 1.2.3"},
        {"downloading, known size", update::Downloading{10, 200}, "downloading update (10/200 bytes)"},
        {"downloading, unknown size", update::Downloading{10, 0}, "downloading update (10 bytes)"},
        {"ready", update::Ready{"/x/New.app"}, "update ready -- relaunch to apply"},
        {"failed", update::Failed{"boom"}, "update check failed: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update::display(c.state), c.want);
    }
}

TEST(UpdateError, DisplayTexts) {
    using update::UpdateError;
    struct Case { const char* name; UpdateError error; const char* want; };
    // Argument order matters in two rows: length_mismatch takes the declared length before the
    // actual one, and downgrade the running version before the offered one. The bad version holds
    // a real newline, which the message must show escaped as a backslash and an n, keeping it on
    // one line.
    const Case cases[] = {
        {"insecure", UpdateError::insecure_url("http://x"), "refusing a non-https URL: http://x"},
        {"http", UpdateError::http("m"), "update network operation failed: m"},
        {"io", UpdateError::io("e"), "update I/O error: e"},
        {"malformed", UpdateError::malformed_appcast("m"), "malformed appcast: m"},
        {"bad version", UpdateError::bad_version("a\nb"), R"(not a valid major.minor.patch version: "a\nb")"},
        {"bad hex", UpdateError::bad_hex("m"), "bad hex encoding: m"},
        {"length", UpdateError::length_mismatch(10, 11),
         "downloaded payload size 11 bytes does not match the appcast's declared length 10"},
        {"signature", UpdateError::signature_invalid(),
         "update payload signature did not verify against the compiled-in public key -- refusing to install"},
        {"downgrade", UpdateError::downgrade({1, 0, 0}, {0, 9, 0}),
         "refusing to install 0.9.0: it is not newer than the running version 1.0.0"},
        {"layout", UpdateError::unexpected_layout("m"), "unexpected update payload layout: m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.want);
    }
}

}  // namespace
