/*
 * Runs utterances through match_utterance and compares the outcome as text. The describe helper
 * flattens a match or a rejection into one string, so a single table can cover both, and desktop
 * supplies the known names that the table's slots resolve against. The later tests build smaller
 * contexts to show which name list a slot uses, and pin the schema table that the grammar is built
 * on.
 */
#include "intent/grammar.h"

#include <gtest/gtest.h>

#include "intent/command_schema.h"

namespace voice_intent {
namespace {

// "app.open AppRef(\"Slack\")", or the rejection's display text.
std::string describe(const MatchResult& r) {
    // The error is read only when there is no match, and the match only after this return. A
    // schema without slots gives its bare id, such as "nav.back"; each slot adds a space and its
    // debug text.
    if (!r) return std::string(display(r.error()));
    std::string out(r->schema_id);
    for (const auto& s : r->slots) out += " " + s.debug();
    return out;
}

CommandContext desktop() {
    // The lists are given by position: apps, elements, shortcuts. Swapping two would still
    // compile, but "click send" would then look for "Send" in the wrong list.
    return CommandContext{{"Slack", "Safari", "Mail", "Visual Studio Code"},
                          {"Send", "Delete", "Search field"},
                          {"Backup", "Morning Routine"}};
}

TEST(IntentGrammar, MatchesAndRejects) {
    struct Case {
        const char* name;
        const char* utterance;
        const char* want;
    };
    // The two rejections differ. An empty slot or a bad number in an otherwise complete command is
    // "unsupported": "open" alone, or 140 in "set volume to 140 percent". An unknown name, a
    // missing closing word or extra words give "not-a-command": "open Photoshop", "set volume to
    // forty", "mute now". Note that "set volume to" is unsupported while "close all" is not a
    // command. Slot text keeps the speaker's spelling, not that of the known name, so "open slack"
    // yields "slack" although the list holds "Slack".
    const Case cases[] = {
        {"full stop and capital kept in the slot", "Open Slack.", "app.open AppRef(\"Slack\")"},
        {"slot keeps the spoken case", "open slack", "app.open AppRef(\"slack\")"},
        {"app suffix kept in the slot text", "open slack app", "app.open AppRef(\"slack app\")"},
        {"multi-word app", "switch to visual studio code", "app.switch AppRef(\"visual studio code\")"},
        {"open alone is unsupported", "open", "unsupported"},
        {"unknown app is not a command", "open Photoshop", "not-a-command"},
        {"prefix resolving is not enough", "open Slack and then Mail", "not-a-command"},
        {"quit", "quit Mail", "app.quit AppRef(\"Mail\")"},
        {"hide", "hide Safari!", "app.hide AppRef(\"Safari\")"},
        {"close all app windows", "close all Safari windows", "app.close_all_windows AppRef(\"Safari\")"},
        {"close all windows: empty slot", "close all windows", "unsupported"},
        {"close all, no terminator", "close all Safari", "not-a-command"},
        {"close all, unknown app", "close all Photoshop windows", "not-a-command"},
        {"close all, words after windows", "close all Safari windows now", "not-a-command"},
        {"close all, nothing after all", "close all", "not-a-command"},
        {"tile left", "move this window to the left half", "win.tile_left"},
        {"tile right", "Move this window to the right half.", "win.tile_right"},
        {"maximize", "maximize this window", "win.maximize"},
        {"minimize", "minimize this window", "win.minimize"},
        {"next display", "move this window to the next display", "win.next_display"},
        {"scroll up please", "scroll up please", "nav.scroll Direction(Up)"},
        {"scroll down", "Scroll down.", "nav.scroll Direction(Down)"},
        {"leading please is not dropped", "please scroll up", "not-a-command"},
        {"scroll sideways", "scroll left", "not-a-command"},
        {"scroll to top", "scroll to top", "nav.scroll_to_top"},
        {"next tab", "next tab", "nav.next_tab"},
        {"go back", "go back", "nav.back"},
        {"back", "back", "nav.back"},
        {"volume in words", "set volume to forty percent", "sys.volume Percent(40)"},
        {"volume in digits", "set volume to 40 percent", "sys.volume Percent(40)"},
        {"volume with plus sign", "set volume to +7 percent", "sys.volume Percent(7)"},
        {"volume zero", "set volume to zero percent", "sys.volume Percent(0)"},
        {"volume hundred", "set volume to 100 percent", "sys.volume Percent(100)"},
        {"volume above 100", "set volume to 140 percent", "unsupported"},
        {"volume word above 100 is none", "set volume to thousand percent", "unsupported"},
        {"volume not a number", "set volume to banana percent", "unsupported"},
        {"volume negative", "set volume to -5 percent", "unsupported"},
        {"volume lone sign", "set volume to + percent", "unsupported"},
        {"volume overflow", "set volume to 99999999999 percent", "unsupported"},
        {"volume missing number", "set volume to", "unsupported"},
        {"twenty five is not one number", "set volume to twenty five percent", "not-a-command"},
        {"volume without percent", "set volume to forty", "not-a-command"},
        {"mute", "mute", "sys.mute"},
        {"unmute", "unmute", "sys.mute"},
        {"brightness up", "brightness up", "sys.brightness Direction(Up)"},
        {"play", "play", "sys.media_play_pause"},
        {"pause", "Pause.", "sys.media_play_pause"},
        {"dnd on", "turn on do not disturb", "sys.dnd"},
        {"dnd off", "turn off do not disturb", "sys.dnd"},
        {"screenshot", "take a screenshot", "sys.screenshot"},
        {"click", "click send", "ui.click ElementRef(\"send\")"},
        {"press", "press Delete", "ui.click ElementRef(\"Delete\")"},
        {"click unknown", "click submit", "not-a-command"},
        {"click alone", "click", "unsupported"},
        {"show numbers", "show numbers", "ui.show_numbers"},
        {"focus", "focus search field", "ui.focus_field ElementRef(\"search field\")"},
        {"toggle", "toggle Send", "ui.toggle_checkbox ElementRef(\"Send\")"},
        {"undo", "undo that", "meta.undo"},
        {"help with question mark", "what can I say?", "meta.help"},
        {"stop", "stop", "meta.stop"},
        {"shortcut", "run shortcut morning routine", "shortcut.run ShortcutName(\"morning routine\")"},
        {"shortcut alone", "run shortcut", "unsupported"},
        {"shortcut unknown", "run shortcut Evening", "not-a-command"},
        {"empty", "", "not-a-command"},
        {"white space", "   \t ", "not-a-command"},
        {"punctuation", "... ?!", "not-a-command"},
        {"please alone", "please", "not-a-command"},
        {"extra words after a command", "mute now", "not-a-command"},
        {"chatter", "the quick brown fox", "not-a-command"},
    };
    const CommandContext context = desktop();
    for (const auto& c : cases) {
        // Adds the case name to a failure message, since all rows share the same expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(match_utterance(c.utterance, context)), c.want);
    }
}

TEST(IntentGrammar, MatchIsAlwaysGrammarAtFullConfidence) {
    auto r = match_utterance("open Slack", desktop());
    // ASSERT ends the test here on a rejection, because the lines below read the match, which a
    // rejected result does not hold.
    ASSERT_TRUE(r);
    // Exact comparison is fine for a float here, as 1.0 is represented without rounding.
    EXPECT_EQ(r->confidence, 1.0f);
    EXPECT_EQ(r->stage, MatchStage::Grammar);
    EXPECT_EQ(match_stage_name(r->stage), "Grammar");
}

TEST(IntentGrammar, UnsupportedStopsBeforeLaterSchemas) {
    // "close all" + empty slot is unsupported even when the apps list contains "windows": the
    // terminator is found first.
    CommandContext context;
    // With this name known, a slot that swallowed the last word would resolve, and the result
    // would no longer be "unsupported".
    context.known_apps = {"windows"};
    EXPECT_EQ(describe(match_utterance("close all windows", context)), "unsupported");
}

TEST(IntentGrammar, AppSlotsResolveOnlyAgainstApps) {
    CommandContext context;
    // The same name is first known only as an element and a shortcut, so "open Slack" must fail.
    // Adding it to the apps is the only change before the second call, which ties the new result
    // to that list.
    context.known_elements = {"Slack"};
    context.known_shortcuts = {"Slack"};
    EXPECT_EQ(describe(match_utterance("open Slack", context)), "not-a-command");
    context.known_apps = {"Slack"};
    EXPECT_EQ(describe(match_utterance("open Slack", context)), "app.open AppRef(\"Slack\")");
}

TEST(IntentGrammar, RejectReasonDisplay) {
    // These strings are also what describe returns for a rejection, so changing one breaks the
    // rows of the big table as well.
    EXPECT_EQ(display(RejectReason::NotACommand), "not-a-command");
    EXPECT_EQ(display(RejectReason::Ambiguous), "ambiguous");
    EXPECT_EQ(display(RejectReason::Unsupported), "unsupported");
}

TEST(IntentGrammar, TableShape) {
    const auto schemas = command_schemas();
    // Size and order are both pinned: adding a schema changes the count, and inserting one before
    // "nav.back" also shifts index 14. ASSERT is used because the lines below index into the
    // table.
    ASSERT_EQ(schemas.size(), 33u);
    EXPECT_EQ(schemas.front().id, "app.open");
    EXPECT_EQ(schemas[14].id, "nav.back");
    EXPECT_EQ(schemas.back().id, "shortcut.run");
    // Comparing the result directly with a number also covers a word without a value: the check
    // then fails without reading a missing value.
    EXPECT_EQ(number_word_value("hundred"), 100u);
    EXPECT_EQ(number_word_value("forty"), 40u);
    // Run-together compounds have no value, in line with the table above, where "twenty five" is
    // not accepted as one number either.
    EXPECT_FALSE(number_word_value("twentyfive"));
    EXPECT_TRUE(is_boundary_word("because"));
    EXPECT_TRUE(is_boundary_word("just"));
    EXPECT_FALSE(is_boundary_word("slack"));
}

}  // namespace
}  // namespace voice_intent
