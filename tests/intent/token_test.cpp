/*
 * Pins how an utterance is cut into tokens, each holding the text as spoken (raw) and a
 * lower-cased form (norm). The helpers norms and raws pull out one field each, so a table row can
 * state both lists side by side. Invalid UTF-8 has its own test, because there the two forms
 * differ by more than case.
 */
#include "intent/token.h"

#include <gtest/gtest.h>

namespace voice_intent {
namespace {

std::vector<std::string> norms(const std::vector<Token>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(t.norm);
    return out;
}
std::vector<std::string> raws(const std::vector<Token>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(t.raw);
    return out;
}

TEST(IntentTokenize, SplitsTrimsAndLowerCases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> norm;
        std::vector<std::string> raw;
    };
    // A closing "please" is dropped after trimming and without regard to case, so "Please." goes
    // too, but only one is removed: "scroll up please please" keeps three tokens. A text of just
    // "please" therefore leaves no tokens at all.
    const Case cases[] = {
        {"full stop and capital", "Open Slack.", {"open", "slack"}, {"Open", "Slack"}},
        {"runs of mixed white space", " open \t\n Slack ", {"open", "slack"}, {"open", "Slack"}},
        {"unicode spaces split too", "open\u3000Slack\u00a0Mail", {"open", "slack", "mail"}, {"open", "Slack", "Mail"}},
        {"every trimmed character, both ends", "!\",.:;?Hi?;:.,\"!", {"hi"}, {"Hi"}},
        {"inner punctuation kept", "what's up-to.date", {"what's", "up-to.date"}, {"what's", "up-to.date"}},
        {"pieces of punctuation dropped", "open , ... Slack", {"open", "slack"}, {"open", "Slack"}},
        {"unicode lower-casing", "ÖFFNE ΣΑΦΆΡΙ", {"öffne", "σαφάρι"}, {"ÖFFNE", "ΣΑΦΆΡΙ"}},
        {"trailing please dropped once", "scroll up please please", {"scroll", "up", "please"},
         {"scroll", "up", "please"}},
        {"trailing Please. dropped", "scroll up Please.", {"scroll", "up"}, {"scroll", "up"}},
        {"leading please kept", "please scroll up", {"please", "scroll", "up"}, {"please", "scroll", "up"}},
        {"only please", "please", {}, {}},
        {"empty", "", {}, {}},
        {"white space only", " \t ", {}, {}},
        {"punctuation only", "?! ... ,", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tokens = tokenize(c.text);
        EXPECT_EQ(norms(tokens), c.norm);
        EXPECT_EQ(raws(tokens), c.raw);
    }
}

TEST(IntentTokenize, InvalidUtf8KeepsRawBytes) {
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and the "c" of "ck" is one.
    const auto tokens = tokenize("open Sl\xff" "ck \xe2\x80");
    // Stops the test if the count is wrong, as the indexes below would then run past the end.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].raw, "Sl\xff" "ck");
    // The bad byte becomes U+FFFD in norm only; raw keeps it unchanged.
    EXPECT_EQ(tokens[1].norm, "sl\uFFFDck");
    // These two bytes begin a three-byte sequence that never ends. They still form a token and are
    // not dropped.
    EXPECT_EQ(tokens[2].raw, "\xe2\x80");
    // An overlong encoding of a space is not a space.
    EXPECT_EQ(tokenize("open\xc0\xa0Slack").size(), 1u);
}

}  // namespace
}  // namespace voice_intent
