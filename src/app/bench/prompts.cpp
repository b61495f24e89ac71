/*
 * Loads the prompt file in layers: load_prompts reads the text and checks the set as a whole,
 * parse_prompt_set walks the document, and read_prompt fills one prompt. Field problems gather in
 * one shared error string, which ends the loop and replaces the result; load_prompts then adds the
 * file's path.
 */
#include "app/bench/prompts.h"

#include <unordered_set>

#include "app/bench/bias_terms.h"
#include "app/bench/json_text.h"
#include "app/bench/strict_json.h"
#include "platform/text_file.h"

namespace bench {

const char* display(PromptKind kind) {
    switch (kind) {
        case PromptKind::Dictation: return "dictation";
        case PromptKind::Command: return "command";
        case PromptKind::Adversarial: return "adversarial";
    }
    return "dictation";
}

std::optional<PromptKind> parse_prompt_kind(std::string_view word) {
    // Compares with display(), so reading and printing share one spelling. A new kind must be
    // added to this list and to the message in read_prompt.
    for (const PromptKind kind : {PromptKind::Dictation, PromptKind::Command, PromptKind::Adversarial}) {
        if (word == display(kind)) return kind;
    }
    return std::nullopt;
}

std::string default_language() { return "en-US"; }

namespace {

Prompt read_prompt(const FieldReader::Element& element, std::string& error) {
    FieldReader r(*element.value, element.where, error);
    Prompt p;
    p.id = r.required_string("id");
    const std::string kind = r.required_string("kind");
    // The word is judged only while the reader has no problem, so a missing kind is not also
    // treated as an unknown one.
    if (r.ok()) {
        if (const auto parsed = parse_prompt_kind(kind)) {
            p.kind = *parsed;
        } else {
            r.invalid("kind", "unknown variant " + debug_quoted(kind) +
                                  ", expected one of \"dictation\", \"command\", \"adversarial\"");
        }
    }
    p.text = r.required_string("text");
    p.hard_slice_tags = r.string_list("hard_slice_tags", false);
    p.bias_terms = read_bias_terms(r, false, error);
    // Assigned only when present, so a prompt without a language keeps the default from its
    // initializer.
    if (auto language = r.optional_string("language")) p.language = std::move(*language);
    p.direction = r.optional_string("direction");
    p.notes = r.optional_string("notes");
    return p;
}

}  // namespace

quillet::Expected<PromptSet, std::string> parse_prompt_set(std::string_view text) {
    auto doc = parse_strict_json(text);
    if (!doc) return quillet::Unexpected(std::move(doc).error());
    std::string error;
    FieldReader r(*doc, "", error);
    PromptSet set;
    set.version = r.optional_string("version");
    for (const auto& element : r.object_list("prompts", true)) {
        if (!error.empty()) break;
        set.prompts.push_back(read_prompt(element, error));
    }
    // Covers problems from the last prompt and from the list itself, which the check inside the
    // loop cannot see.
    if (!error.empty()) return quillet::Unexpected(std::move(error));
    return set;
}

quillet::Result<std::vector<Prompt>> load_prompts(const std::filesystem::path& path) {
    const std::string shown = path.string();
    auto text = platform::read_text_file(path);
    if (!text) return quillet::fail(quillet::Error("reading prompt set " + shown).caused_by(text.error().message));
    auto set = parse_prompt_set(*text);
    if (!set) return quillet::fail(quillet::Error("parsing prompt set " + shown + " as JSON").caused_by(set.error()));
    if (set->prompts.empty()) return quillet::fail(shown + " has zero prompts");
    std::unordered_set<std::string> seen;
    for (const Prompt& p : set->prompts) {
        // insert reports false in `second` for an id already held: with ids a, b, a the third one
        // fails and the message names a.
        if (!seen.insert(p.id).second) {
            return quillet::fail("prompt id " + debug_quoted(p.id) + " appears more than once in " + shown);
        }
    }
    return std::move(set->prompts);
}

}  // namespace bench
