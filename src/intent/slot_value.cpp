/*
 * Renders directions and slot values as short readable text, choosing the form by the alternative
 * the variant currently holds.
 */
#include "intent/slot_value.h"

namespace voice_intent {

std::string_view direction_name(Direction d) {
    switch (d) {
        case Direction::Up: return "Up";
        case Direction::Down: return "Down";
        case Direction::Left: return "Left";
        case Direction::Right: return "Right";
        case Direction::Top: return "Top";
        case Direction::Bottom: return "Bottom";
        case Direction::Next: return "Next";
        case Direction::Previous: return "Previous";
        case Direction::Back: return "Back";
    }
    // Reached only by a byte outside the nine listed values, which a cast to Direction can
    // produce.
    return "?";
}

std::string SlotValue::debug() const {
    // Needs an overload for each alternative of the variant; std::visit does not compile if one is
    // left out.
    struct Visitor {
        std::string operator()(const AppRef& s) const { return "AppRef(\"" + s.text + "\")"; }
        std::string operator()(const ElementRef& s) const { return "ElementRef(\"" + s.text + "\")"; }
        // Inside SlotValue, Direction means the nested struct, so the enum that direction_name
        // takes is its value member.
        std::string operator()(const Direction& s) const {
            return "Direction(" + std::string(direction_name(s.value)) + ")";
        }
        std::string operator()(const Count& s) const { return "Count(" + std::to_string(s.value) + ")"; }
        std::string operator()(const Percent& s) const {
            return "Percent(" + std::to_string(static_cast<unsigned>(s.value)) + ")";
        }
        std::string operator()(const ShortcutName& s) const { return "ShortcutName(\"" + s.text + "\")"; }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace voice_intent
