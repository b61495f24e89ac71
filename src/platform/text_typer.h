// Inserting text by synthesized key presses instead of a paste, for when the clipboard must not be
// touched: either it holds more than could be saved and put back, or the user chose typing
// because some application mishandles a synthesized paste. Slower than a paste, and bounded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

// Longer texts are refused rather than typed: at a few milliseconds per key, this is already
// most of a minute of keystrokes the user cannot stop.
inline constexpr std::size_t MAX_TYPED_CODE_POINTS = 10'000;

// What typing did beyond the text itself.
struct TypedText {
    std::size_t characters = 0;
    // Empty, or something the user should know (for example that a key of the keyboard map was
    // borrowed for a moment because it had no free one).
    std::string notice;
};

class TextTyper {
public:
    virtual ~TextTyper() = default;
    // Types `utf8` into whatever has keyboard focus, character by character, whatever the
    // keyboard layout. Modifiers the user still holds are released first and pressed again
    // afterwards. Fails without typing anything when the text is too long, not UTF-8, or holds a
    // control character other than a line break or a tab.
    virtual quillet::Result<TypedText> type_text(std::string_view utf8) = 0;
};

// The characters `utf8` types as, in order: every code point, except that a carriage return
// followed by a line feed is one line break. The checks every backend applies before its first key.
quillet::Result<std::vector<char32_t>> typable_code_points(std::string_view utf8);

// Types through the X server's XTEST extension on a connection of its own.
quillet::Result<std::shared_ptr<TextTyper>> open_system_text_typer();
// Types through the same keyboard of our own as the Wayland paste chord, in the user's layout.
quillet::Result<std::shared_ptr<TextTyper>> open_wayland_text_typer();

}  // namespace platform
