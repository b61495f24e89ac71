// The things on the desktop a command can act on, as resolution sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voice_act {

enum class ElementRole : std::uint8_t {
    App = 0,
    Window = 1,
    Button = 2,
    Field = 3,
    Checkbox = 4,
    Tab = 5,
    Shortcut = 6,
    MenuItem = 7,
};

std::string_view role_name(ElementRole role);  // "App", "Button", ...

struct ActionableTarget {
    std::string id;
    std::string label;              // what the user speaks
    bool secure = false;            // secure targets are never bound
    bool escalate_on_quit = false;  // quitting this target needs confirmation
    ElementRole role = ElementRole::Button;
};

// Every target available to resolution, in order.
using ActionableMap = std::vector<ActionableTarget>;

}  // namespace voice_act
