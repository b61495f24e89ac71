/*
 * Pins the exact text of the debug quoting helpers: readable letters of any script stay as they
 * are, while quotes, backslashes, control characters, invisible characters and invalid bytes are
 * escaped.
 */
#include "app/command/debug_quote.h"

#include <gtest/gtest.h>

namespace command {
namespace {

TEST(CommandDebugQuote, Strings) {
    struct Case {
        const char* name;
        std::string in;
        const char* want;
    };
    const Case cases[] = {
        {"plain", "open Slack", R"("open Slack")"},
        {"empty", "", R"("")"},
        {"quotes and backslash", R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
        {"control characters", "a\tb\nc\rd", R"("a\tb\nc\rd")"},
        {"nul", std::string("a\0b", 3), R"("a\0b")"},
        {"apostrophe kept", "what's", R"("what's")"},
        {"letters of any script kept", "Ärger 日本 Σ", R"("Ärger 日本 Σ")"},
        {"combining mark shown", "Submit\u0301", R"("Submit\u{301}")"},
        {"invisible characters shown", "a\u200bb\u00adc", R"("a\u{200b}b\u{ad}c")"},
        {"unusual space shown", "a\u00a0b", R"("a\u{a0}b")"},
        {"invalid bytes shown", "a\xff", R"("a\xff")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(debug_quote(c.in), c.want);
    }
}

// Items inside a list or an option are quoted like single strings, but None stands bare.
TEST(CommandDebugQuote, ListsAndOptions) {
    EXPECT_EQ(debug_list({}), "[]");
    EXPECT_EQ(debug_list({"Slack"}), R"(["Slack"])");
    EXPECT_EQ(debug_list({"Slack", "Mail"}), R"(["Slack", "Mail"])");
    EXPECT_EQ(debug_option(std::nullopt), "None");
    EXPECT_EQ(debug_option(std::string("app-0")), R"(Some("app-0"))");
}

}  // namespace
}  // namespace command
