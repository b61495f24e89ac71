/*
 * Holds the command patterns as data, with the two word lists consulted while an utterance is
 * walked against them. Small builders make the pattern elements, and the finished table is handed
 * out as a read-only span. Its order matters, because patterns are tried from the top and the
 * first match or unsupported value ends the search. Words are compared exactly, so lookups need a
 * token's lower-cased norm.
 */
#include "intent/command_schema.h"

#include <algorithm>
#include <array>
#include <utility>

namespace voice_intent {
namespace {

using K = SchemaElement::Kind;

// Stores only a view of the word, so the argument must outlive the table; the string literals
// passed below do.
SchemaElement lit(std::string_view word) { return {K::Literal, word}; }
SchemaElement up_down() { return {K::Choice}; }
// AppRef merely fills the position before the number kind; the walk does not read the entity of a
// Number element.
SchemaElement percent() { return {K::Number, {}, EntityKind::AppRef, NumberKind::Percent}; }
SchemaElement rest(EntityKind kind) { return {K::RestSlot, {}, kind}; }
// The terminator is found but not consumed, so the pattern must repeat it as a literal straight
// after this element, as "close all ... windows" does.
SchemaElement until(EntityKind kind, std::string_view terminator) { return {K::SlotUntil, terminator, kind}; }

std::vector<CommandSchema> build_table() {
    const auto app = EntityKind::AppRef;
    const auto element = EntityKind::ElementRef;
    return {
        {"app.open", {lit("open"), rest(app)}},
        {"app.switch", {lit("switch"), lit("to"), rest(app)}},
        {"app.quit", {lit("quit"), rest(app)}},
        {"app.hide", {lit("hide"), rest(app)}},
        {"app.close_all_windows", {lit("close"), lit("all"), until(app, "windows"), lit("windows")}},
        {"win.tile_left", {lit("move"), lit("this"), lit("window"), lit("to"), lit("the"), lit("left"), lit("half")}},
        {"win.tile_right",
         {lit("move"), lit("this"), lit("window"), lit("to"), lit("the"), lit("right"), lit("half")}},
        {"win.maximize", {lit("maximize"), lit("this"), lit("window")}},
        {"win.minimize", {lit("minimize"), lit("this"), lit("window")}},
        {"win.next_display",
         {lit("move"), lit("this"), lit("window"), lit("to"), lit("the"), lit("next"), lit("display")}},
        {"nav.scroll", {lit("scroll"), up_down()}},
        {"nav.scroll_to_top", {lit("scroll"), lit("to"), lit("top")}},
        {"nav.next_tab", {lit("next"), lit("tab")}},
        {"nav.back", {lit("go"), lit("back")}},
        {"nav.back", {lit("back")}},
        {"sys.volume", {lit("set"), lit("volume"), lit("to"), percent(), lit("percent")}},
        {"sys.mute", {lit("mute")}},
        {"sys.mute", {lit("unmute")}},
        {"sys.brightness", {lit("brightness"), up_down()}},
        {"sys.media_play_pause", {lit("play")}},
        {"sys.media_play_pause", {lit("pause")}},
        {"sys.dnd", {lit("turn"), lit("on"), lit("do"), lit("not"), lit("disturb")}},
        {"sys.dnd", {lit("turn"), lit("off"), lit("do"), lit("not"), lit("disturb")}},
        {"sys.screenshot", {lit("take"), lit("a"), lit("screenshot")}},
        {"ui.click", {lit("click"), rest(element)}},
        {"ui.click", {lit("press"), rest(element)}},
        {"ui.show_numbers", {lit("show"), lit("numbers")}},
        {"ui.focus_field", {lit("focus"), rest(element)}},
        {"ui.toggle_checkbox", {lit("toggle"), rest(element)}},
        {"meta.undo", {lit("undo"), lit("that")}},
        {"meta.help", {lit("what"), lit("can"), lit("i"), lit("say")}},
        {"meta.stop", {lit("stop")}},
        {"shortcut.run", {lit("run"), lit("shortcut"), rest(EntityKind::ShortcutName)}},
    };
}

// Each entry is matched against one token. "hundred percent" gives 100, but "one hundred percent"
// reads 1 and then fails on "hundred", where the pattern wants "percent".
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 29> NUMBER_WORDS{{
    {"zero", 0},      {"one", 1},        {"two", 2},        {"three", 3},     {"four", 4},
    {"five", 5},      {"six", 6},        {"seven", 7},      {"eight", 8},     {"nine", 9},
    {"ten", 10},      {"eleven", 11},    {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15},  {"sixteen", 16},   {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
    {"twenty", 20},   {"thirty", 30},    {"forty", 40},     {"fifty", 50},    {"sixty", 60},
    {"seventy", 70},  {"eighty", 80},    {"ninety", 90},    {"hundred", 100},
}};

// The declared size must equal the number of entries: a larger one would pad the array with empty
// views, and an empty norm would then count as a boundary word.
constexpr std::array<std::string_view, 67> BOUNDARY_WORDS{
    // conjunctions
    "so", "if", "or", "and", "but", "who", "nor", "then", "when", "that", "while", "after", "before", "because",
    // verbs of being, prepositions, time and degree words
    "is", "are", "was", "were", "am", "be", "been", "being", "for", "from", "on", "in", "at", "of", "with",
    "without", "under", "over", "about", "into", "onto", "upon", "through", "during", "toward", "towards",
    "within", "off", "near", "beyond", "now", "today", "yesterday", "tomorrow", "later", "soon", "already",
    "yet", "still", "again", "always", "never", "sometimes", "usually", "often", "recently", "currently",
    "last", "more", "most", "very", "really", "just",
};

}  // namespace

std::span<const CommandSchema> command_schemas() {
    // Built on the first call and kept until the program ends, so the span, and the ids that
    // matches copy from it, stay valid after the caller returns.
    static const std::vector<CommandSchema> table = build_table();
    return table;
}

std::optional<std::uint32_t> number_word_value(std::string_view norm) {
    for (const auto& [word, value] : NUMBER_WORDS)
        if (word == norm) return value;
    // No value is distinct from "zero", which yields a real 0, so callers must test the optional
    // itself.
    return std::nullopt;
}

bool is_boundary_word(std::string_view norm) {
    return std::find(BOUNDARY_WORDS.begin(), BOUNDARY_WORDS.end(), norm) != BOUNDARY_WORDS.end();
}

}  // namespace voice_intent
