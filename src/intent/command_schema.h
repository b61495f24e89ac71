// The fixed table of spoken command patterns, and the word lists the grammar reads with them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "intent/slot_value.h"

namespace voice_intent {

enum class NumberKind : std::uint8_t { Percent, Count };

// One building block of a pattern.
struct SchemaElement {
    enum class Kind : std::uint8_t {
        Literal,     // `word` must equal the token's norm
        Choice,      // the token's norm must be "up" or "down"; yields a Direction
        Number,      // one token read as a number of `number_kind`
        RestSlot,    // an entity of `entity` taking the rest of the utterance
        SlotUntil,   // an entity of `entity` ending before the word `word`
    };
    Kind kind;
    std::string_view word{};
    EntityKind entity = EntityKind::AppRef;
    NumberKind number_kind = NumberKind::Percent;
};

struct CommandSchema {
    std::string_view id;
    std::vector<SchemaElement> elements;
};

// The 33 patterns in the order they are tried. Several share an identifier (mute and unmute, for
// example): the pattern carries no slot to tell them apart.
std::span<const CommandSchema> command_schemas();

// The single number words ("forty" is 40); compounds such as "twenty five" are not numbers.
std::optional<std::uint32_t> number_word_value(std::string_view norm);

// Conjunctions, prepositions and adverbs that end a rest-of-utterance slot on its second attempt.
bool is_boundary_word(std::string_view norm);

}  // namespace voice_intent
