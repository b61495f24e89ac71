/*
 * Turns each element role into a fixed name by a plain switch.
 */
#include "act/actionable_target.h"

namespace voice_act {

std::string_view role_name(ElementRole role) {
    switch (role) {
        case ElementRole::App: return "App";
        case ElementRole::Window: return "Window";
        case ElementRole::Button: return "Button";
        case ElementRole::Field: return "Field";
        case ElementRole::Checkbox: return "Checkbox";
        case ElementRole::Tab: return "Tab";
        case ElementRole::Shortcut: return "Shortcut";
        case ElementRole::MenuItem: return "MenuItem";
    }
    // Reached only by a value cast from outside the enumerators, so the function still returns a
    // valid view.
    return "?";
}

}  // namespace voice_act
