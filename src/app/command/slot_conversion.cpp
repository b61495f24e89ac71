/*
 * Translates the grammar's slot values into the action layer's types. convert_slots walks the list
 * and calls convert_slot, which visits the variant and hands directions to convert_direction, the
 * one step here that produces a failure. That failure travels up as a typed SlotConversionError,
 * and convert_slots wraps its text as the cause of a general error.
 */
#include "app/command/slot_conversion.h"

namespace command {
namespace {

using In = voice_intent::SlotValue;
using Out = voice_act::SlotValue;
using Result = quillet::Expected<voice_act::SlotValue, SlotConversionError>;

Result convert_direction(voice_intent::Direction d) {
    using voice_act::Direction;
    switch (d) {
        case voice_intent::Direction::Up: return Out{Out::Direction{Direction::Up}};
        case voice_intent::Direction::Down: return Out{Out::Direction{Direction::Down}};
        case voice_intent::Direction::Left: return Out{Out::Direction{Direction::Left}};
        case voice_intent::Direction::Right: return Out{Out::Direction{Direction::Right}};
        case voice_intent::Direction::Next: return Out{Out::Direction{Direction::Next}};
        case voice_intent::Direction::Previous: return Out{Out::Direction{Direction::Previous}};
        // The directions without a counterpart are listed instead of falling under a default, so a
        // compiler that warns about unhandled enum values can point out a newly added one. They
        // break out to the error return below.
        case voice_intent::Direction::Top:
        case voice_intent::Direction::Bottom:
        case voice_intent::Direction::Back:
            break;
    }
    return quillet::Unexpected(SlotConversionError{d});
}

const char* const CONVERSION_ERROR =
    "this dry-run CLI cannot express one of the parsed slot values in voice-act's slot vocabulary (see command's "
    "Direction conversion note)";

}  // namespace

std::string SlotConversionError::display() const {
    return "direction " + std::string(voice_intent::direction_name(direction)) + " has no voice-act equivalent";
}

Result convert_slot(const In& slot) {
    // std::visit must be able to call the visitor with every alternative, so a new slot kind that
    // none of these overloads accepts stops the build until it is handled here.
    struct Visitor {
        Result operator()(const In::AppRef& s) const { return Out{Out::AppRef{s.text}}; }
        Result operator()(const In::ElementRef& s) const { return Out{Out::ElementRef{s.text}}; }
        Result operator()(const In::Direction& s) const { return convert_direction(s.value); }
        Result operator()(const In::Count& s) const { return Out{Out::Count{s.value}}; }
        Result operator()(const In::Percent& s) const { return Out{Out::Percent{s.value}}; }
        Result operator()(const In::ShortcutName& s) const { return Out{Out::ShortcutName{s.text}}; }
    };
    return std::visit(Visitor{}, slot.value);
}

quillet::Result<std::vector<voice_act::SlotValue>> convert_slots(const std::vector<voice_intent::SlotValue>& slots) {
    std::vector<voice_act::SlotValue> out;
    for (const auto& slot : slots) {
        auto converted = convert_slot(slot);
        // The first failure discards what was converted so far: for Up, Top, Back the cause names
        // Top, and Back is never looked at.
        if (!converted) return quillet::fail(quillet::Error(CONVERSION_ERROR).caused_by(converted.error().display()));
        out.push_back(std::move(*converted));
    }
    return out;
}

}  // namespace command
