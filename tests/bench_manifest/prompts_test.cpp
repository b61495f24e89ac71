/*
 * Checks how prompt sets are read: parse_prompt_kind turns a word into a kind, parse_prompt_set
 * turns JSON text into prompts, and load_prompts adds the file and the rules for a usable set.
 * Errors gain context on the way up, so the parser names the field and the loader puts the path
 * around it. An empty set or a repeated id is reported by the loader, with the path in the
 * message.
 */
#include "app/bench/prompts.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using bench::Prompt;
using bench::PromptKind;
using testing_support::TempDir;
using testing_support::write_file;

TEST(BenchPrompts, KindWordsAreExactLowerCase) {
    EXPECT_EQ(bench::parse_prompt_kind("dictation"), PromptKind::Dictation);
    EXPECT_EQ(bench::parse_prompt_kind("command"), PromptKind::Command);
    EXPECT_EQ(bench::parse_prompt_kind("adversarial"), PromptKind::Adversarial);
    // Nothing is trimmed, folded or completed: a capital, a trailing space or a related word gives
    // no kind, so a typing slip in a prompt file shows up as an error.
    for (const char* bad : {"Dictation", "COMMAND", "adversarial ", "", "dictate"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(bench::parse_prompt_kind(bad), std::nullopt);
    }
    EXPECT_STREQ(bench::display(PromptKind::Command), "command");
    EXPECT_EQ(bench::default_language(), "en-US");
}

TEST(BenchPrompts, ReadsEveryFieldAndDefaults) {
    // The first prompt fills every field and adds the unknown key "speaker", which must be
    // skipped. The second has only the required fields plus two nulls, which must act like absent
    // keys.
    const auto set = bench::parse_prompt_set(R"({
      "version": "3",
      "prompts": [
        {"id": "p01", "kind": "dictation", "text": "Send it to Priya.",
         "hard_slice_tags": ["proper-noun"], "bias_terms": [{"term": "Priya", "kind": "person"}, {"term": "Oslo"}],
         "language": "en-GB", "direction": "speak slowly", "notes": "n", "speaker": "ignored"},
        {"id": "p02", "kind": "command", "text": "open the terminal",
         "language": null, "direction": null}
      ]})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->version, "3");
    ASSERT_EQ(set->prompts.size(), 2u);

    Prompt want;
    want.id = "p01";
    want.kind = PromptKind::Dictation;
    want.text = "Send it to Priya.";
    want.hard_slice_tags = {"proper-noun"};
    want.bias_terms = {{"Priya", "person"}, {"Oslo", std::nullopt}};
    want.language = "en-GB";
    want.direction = "speak slowly";
    want.notes = "n";
    // Compares the whole struct, so a field that is read into the wrong place fails here too.
    EXPECT_EQ(set->prompts[0], want);

    const Prompt& bare = set->prompts[1];
    EXPECT_EQ(bare.kind, PromptKind::Command);
    // The null language falls back to the default, while the null direction below stays unset.
    EXPECT_EQ(bare.language, "en-US");
    EXPECT_TRUE(bare.hard_slice_tags.empty());
    EXPECT_TRUE(bare.bias_terms.empty());
    EXPECT_EQ(bare.direction, std::nullopt);
    EXPECT_EQ(bare.notes, std::nullopt);
}

TEST(BenchPrompts, ShapeErrors) {
    struct Case {
        const char* name;
        const char* json;
        const char* want;
    };
    // The place in a message follows the nesting, as in prompts[0].bias_terms[0]. A required key
    // set to null is reported as a wrong type, not as missing. For a list with a bad element, the
    // message names the expected list but the element's own type, so [1] gives "found a number".
    const Case cases[] = {
        {"kind with a capital", R"({"prompts": [{"id": "a", "kind": "Dictation", "text": "t"}]})",
         "invalid value for prompts[0]: `kind`: unknown variant \"Dictation\", expected one of \"dictation\", "
         "\"command\", \"adversarial\""},
        {"missing text", R"({"prompts": [{"id": "a", "kind": "command"}]})", "missing field prompts[0]: `text`"},
        {"missing prompts", R"({"version": "1"})", "missing field `prompts`"},
        {"id is a number", R"({"prompts": [{"id": 7, "kind": "command", "text": "t"}]})",
         "invalid type for prompts[0]: `id`: expected a string, found a number"},
        {"required id is null", R"({"prompts": [{"id": null, "kind": "command", "text": "t"}]})",
         "invalid type for prompts[0]: `id`: expected a string, found null"},
        {"tag not a string", R"({"prompts": [{"id": "a", "kind": "command", "text": "t", "hard_slice_tags": [1]}]})",
         "invalid type for prompts[0]: `hard_slice_tags`: expected a list of strings, found a number"},
        {"bias term without term",
         R"({"prompts": [{"id": "a", "kind": "command", "text": "t", "bias_terms": [{"kind": "x"}]}]})",
         "missing field prompts[0].bias_terms[0]: `term`"},
        {"duplicate key in a prompt", R"({"prompts": [{"id": "a", "id": "b", "kind": "command", "text": "t"}]})",
         "duplicate key `id` in one object"},
        {"duplicate top-level key", R"({"prompts": [], "prompts": []})", "duplicate key `prompts` in one object"},
        {"not an object", R"([1, 2])", "expected an object, found a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto set = bench::parse_prompt_set(c.json);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), c.want);
    }
    // The parser's own message is passed on for text that is not JSON at all.
    const auto broken = bench::parse_prompt_set("{\"prompts\": [");
    ASSERT_FALSE(broken);
    // Only a fragment is compared, because the full message is worded by the JSON library.
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST(BenchPrompts, SameKeyInSiblingObjectsIsFine) {
    // "term" occurs twice, but in two separate objects. Duplicate keys must be tracked per object,
    // or any list with two bias terms would be refused.
    const auto set = bench::parse_prompt_set(
        R"({"prompts": [{"id": "a", "kind": "command", "text": "t", "bias_terms": [{"term": "x"}, {"term": "y"}]}]})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->prompts[0].bias_terms.size(), 2u);
}

TEST(BenchPrompts, LoadErrorsNameThePath) {
    TempDir dir;
    const auto path = dir / "prompts.json";
    const std::string shown = path.string();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file
        std::string want;
    };
    // The repeated id is p"1, which shows that ids are quoted and escaped in messages, and its two
    // uses are neither adjacent nor of the same kind. The last text also has zero prompts, yet the
    // encoding error is the one reported, so that check comes first.
    const Case cases[] = {
        {"missing file", std::nullopt, "reading prompt set " + shown + ": No such file or directory"},
        {"zero prompts", R"({"prompts": []})", shown + " has zero prompts"},
        {"duplicate id",
         R"({"prompts": [{"id": "p\"1", "kind": "command", "text": "a"}, {"id": "p2", "kind": "command", "text": "b"},
                         {"id": "p\"1", "kind": "dictation", "text": "c"}]})",
         "prompt id \"p\\\"1\" appears more than once in " + shown},
        {"bad kind", R"({"prompts": [{"id": "a", "kind": "Command", "text": "t"}]})",
         "parsing prompt set " + shown + " as JSON: invalid value for prompts[0]: `kind`: unknown variant \"Command\", "
         "expected one of \"dictation\", \"command\", \"adversarial\""},
        {"invalid UTF-8", std::string("{\"prompts\": [], \"x\": \"\xff\"}"),
         "reading prompt set " + shown + ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, so that a case without content really finds none.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(path);
        if (c.content) write_file(path, *c.content);
        const auto prompts = bench::load_prompts(path);
        ASSERT_FALSE(prompts);
        EXPECT_EQ(prompts.error().chain(), c.want);
    }
}

TEST(BenchPrompts, LoadKeepsFileOrder) {
    TempDir dir;
    // "z" stands before "a", so sorting by id would be noticed.
    write_file(dir / "p.json", R"({"version": "x", "prompts": [
        {"id": "z", "kind": "adversarial", "text": "one"},
        {"id": "a", "kind": "dictation", "text": "two"}]})");
    const auto prompts = bench::load_prompts(dir / "p.json");
    ASSERT_TRUE(prompts) << prompts.error().chain();
    ASSERT_EQ(prompts->size(), 2u);
    EXPECT_EQ((*prompts)[0].id, "z");
    EXPECT_EQ((*prompts)[1].id, "a");
}

}  // namespace
