// The typed values a command's slots carry once the grammar has read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace voice_intent {

// Stored as one byte; the numeric values are the ones other layers convert from.
enum class Direction : std::uint8_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    Top = 4,
    Bottom = 5,
    Next = 6,
    Previous = 7,
    Back = 8,
};

// "Up", "Down", ...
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
        voice_intent::Direction value;
        bool operator==(const Direction&) const = default;
    };
    struct Count {
        std::uint32_t value;  // at least 1
        bool operator==(const Count&) const = default;
    };
    struct Percent {
        std::uint8_t value;  // 0 to 100
        bool operator==(const Percent&) const = default;
    };
    struct ShortcutName {
        std::string text;
        bool operator==(const ShortcutName&) const = default;
    };

    std::variant<AppRef, ElementRef, Direction, Count, Percent, ShortcutName> value;

    bool operator==(const SlotValue&) const = default;

    // AppRef("Slack"), Direction(Up), Percent(40), ...
    std::string debug() const;
};

// The three kinds of slot that name something the user can see.
enum class EntityKind : std::uint8_t { AppRef, ElementRef, ShortcutName };

}  // namespace voice_intent
