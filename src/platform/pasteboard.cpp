/*
 * Sorts clipboard requests into real pastes and mere queries, and words clipboard errors and paste
 * chords for reports. The functions keep no state, so the backends can share them and call them in
 * any order.
 */
#include "platform/pasteboard.h"

#include "base/debug_quote.h"
#include "platform/paste_keystroke.h"

namespace platform {

namespace {

std::string_view kind_name(ClipboardError::Kind kind) {
    switch (kind) {
        case ClipboardError::Kind::WriteFailed:
            return "WriteFailed";
        case ClipboardError::Kind::ReadFailed:
            return "ReadFailed";
        case ClipboardError::Kind::Unsupported:
            return "Unsupported";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is left out.
    return "WriteFailed";
}

}  // namespace

bool describes_selection(std::string_view target) {
    static constexpr std::string_view kMeta[] = {"TARGETS",         "TIMESTAMP",       "MULTIPLE",
                                                 "SAVE_TARGETS",    "DELETE",          "INSERT_SELECTION",
                                                 "INSERT_PROPERTY", "_GTK_CLIPBOARD_MANAGER"};
    // The match is exact and case-sensitive, and a target not listed counts as contents.
    for (auto meta : kMeta) {
        if (target == meta) return true;
    }
    return false;
}

// A focused client asking for "TARGETS" and then "UTF8_STRING" gives false, then true; an
// unfocused one gives false for both.
bool is_paste_fetch(const ContentRequest& request) {
    return request.from_focused_client && !describes_selection(request.target);
}

std::string ClipboardError::display() const {
    switch (kind) {
        case Kind::WriteFailed:
            return "clipboard write failed: " + message;
        case Kind::ReadFailed:
            return "clipboard read failed: " + message;
        case Kind::Unsupported:
            return "clipboard operation unsupported: " + message;
    }
    return message;
}

std::string ClipboardError::debug_string() const {
    return std::string(kind_name(kind)) + "(" + quillet::debug_quoted(message) + ")";
}

std::string_view paste_chord_label(PasteChord chord) {
    switch (chord) {
        case PasteChord::ControlV:
            return "Ctrl+V";
        case PasteChord::ControlShiftV:
            return "Ctrl+Shift+V";
    }
    return "Ctrl+V";
}

}  // namespace platform
