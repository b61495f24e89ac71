// An action to resolve: its identifier and the action layer's own slot values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voice_act {

// The action layer's directions. The numeric values are fixed: callers convert into them.
enum class Direction : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3, Next = 4, Previous = 5 };

std::string_view direction_name(Direction d);

struct SlotValue {
    struct AppRef {
        std::string text;
        bool operator==(const AppRef&) const = default;
    };
    struct ElementRef {
        std::string text;
        bool operator==(const ElementRef&) const = default;
    };
    struct Direction {
        voice_act::Direction value;
        bool operator==(const Direction&) const = default;
    };
    struct Count {
        std::uint32_t value;
        bool operator==(const Count&) const = default;
    };
    struct Percent {
        std::uint8_t value;
        bool operator==(const Percent&) const = default;
    };
    struct ShortcutName {
        std::string text;
        bool operator==(const ShortcutName&) const = default;
    };

    std::variant<AppRef, ElementRef, Direction, Count, Percent, ShortcutName> value;

    bool operator==(const SlotValue&) const = default;
};

struct ActionInstance {
    std::string action;
    std::vector<SlotValue> slots;
};

}  // namespace voice_act
