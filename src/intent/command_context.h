// What entity slots may name: the lists a live system would read from the desktop.
#pragma once

#include <string>
#include <vector>

namespace voice_intent {

struct CommandContext {
    std::vector<std::string> known_apps;       // for AppRef slots
    std::vector<std::string> known_elements;   // for ElementRef slots
    std::vector<std::string> known_shortcuts;  // for ShortcutName slots
};

}  // namespace voice_intent
