/*
 * Names a direction by a switch over its six enumerators.
 */
#include "act/action_instance.h"

namespace voice_act {

std::string_view direction_name(Direction d) {
    switch (d) {
        case Direction::Up: return "Up";
        case Direction::Down: return "Down";
        case Direction::Left: return "Left";
        case Direction::Right: return "Right";
        case Direction::Next: return "Next";
        case Direction::Previous: return "Previous";
    }
    // Reached by a value outside the enumerators, such as 6 cast to the enum.
    return "?";
}

}  // namespace voice_act
