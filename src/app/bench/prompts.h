// The bench prompt set (fixtures/voice/prompts/prompts.json): what a speaker is asked to read.
// It is only ever read; `bench record` turns prompts into manifest clips.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/expected.h"

namespace bench {

enum class PromptKind { Dictation, Command, Adversarial };

// "dictation" / "command" / "adversarial": the JSON word, command-line word and display text.
const char* display(PromptKind kind);
// Exact lower-case words only; "Dictation" is not a kind.
std::optional<PromptKind> parse_prompt_kind(std::string_view word);

// A term recognition should be biased toward. `kind` is a free label carried along unread.
struct BiasTermEntry {
    std::string term;
    std::optional<std::string> kind;
    bool operator==(const BiasTermEntry&) const = default;
};

std::string default_language();  // "en-US"

struct Prompt {
    std::string id;  // unique in the set; also names the take file and the clip
    PromptKind kind = PromptKind::Dictation;
    std::string text;  // becomes the clip's reference text
    std::vector<std::string> hard_slice_tags;
    std::vector<BiasTermEntry> bias_terms;
    std::string language = default_language();
    std::optional<std::string> direction;  // recording instruction shown to the speaker
    std::optional<std::string> notes;
    bool operator==(const Prompt&) const = default;
};

struct PromptSet {
    std::optional<std::string> version;  // read and otherwise ignored
    std::vector<Prompt> prompts;
    bool operator==(const PromptSet&) const = default;
};

// Parses the text of a prompt file; the error is the reason as text. Ids are not checked for
// uniqueness here (load_prompts does that, with the file's path in its message).
quillet::Expected<PromptSet, std::string> parse_prompt_set(std::string_view text);

// Reads, parses and checks a prompt file: at least one prompt, no id twice.
quillet::Result<std::vector<Prompt>> load_prompts(const std::filesystem::path& path);

}  // namespace bench
