/*
 * Keeps a constant table of 32 actions, each row giving an identifier, the kind of slot it takes,
 * its tier and the role of its target, if any. One function exposes the table as a whole and the
 * other searches it by identifier. Both refer to the same static array, so callers own nothing and
 * have nothing to free.
 */
#include "act/action_schema.h"

#include <array>

namespace voice_act {
namespace {

constexpr auto APP = ElementRole::App;
constexpr auto BUTTON = ElementRole::Button;
constexpr auto SHORTCUT = ElementRole::Shortcut;
// Means no target role, which is separate from SlotKind::None: "nav.scroll" takes a direction slot
// and still has no target.
constexpr std::optional<ElementRole> NONE = std::nullopt;

// Closing all windows names an app but acts on the app's windows as a whole, so it needs no
// target; the three element actions all look for buttons, whatever their names suggest.
constexpr std::array<ActionSchema, 32> ACTIONS{{
    {"app.open", SlotKind::App, Tier::T1, APP},
    {"app.switch", SlotKind::App, Tier::T1, APP},
    {"app.quit", SlotKind::App, Tier::T1, APP},
    {"app.hide", SlotKind::App, Tier::T1, APP},
    {"app.close_all_windows", SlotKind::App, Tier::T1, NONE},
    {"win.tile_left", SlotKind::None, Tier::T0, NONE},
    {"win.tile_right", SlotKind::None, Tier::T0, NONE},
    {"win.maximize", SlotKind::None, Tier::T0, NONE},
    {"win.next_display", SlotKind::None, Tier::T0, NONE},
    {"win.minimize", SlotKind::None, Tier::T0, NONE},
    {"ui.click", SlotKind::Target, Tier::T1, BUTTON},
    {"ui.show_numbers", SlotKind::None, Tier::T1, NONE},
    {"ui.focus_field", SlotKind::Target, Tier::T1, BUTTON},
    {"ui.toggle_checkbox", SlotKind::Target, Tier::T1, BUTTON},
    {"nav.scroll", SlotKind::Direction, Tier::T0, NONE},
    {"nav.scroll_to_top", SlotKind::None, Tier::T0, NONE},
    {"nav.next_tab", SlotKind::None, Tier::T0, NONE},
    {"nav.back", SlotKind::None, Tier::T0, NONE},
    {"sys.volume", SlotKind::Amount, Tier::T0, NONE},
    {"sys.brightness", SlotKind::Amount, Tier::T0, NONE},
    {"sys.mute", SlotKind::None, Tier::T0, NONE},
    {"sys.media_play_pause", SlotKind::None, Tier::T0, NONE},
    {"sys.dnd", SlotKind::None, Tier::T0, NONE},
    {"sys.screenshot", SlotKind::None, Tier::T0, NONE},
    {"text.select_sentence", SlotKind::None, Tier::T1, NONE},
    {"text.select_paragraph", SlotKind::None, Tier::T1, NONE},
    {"text.delete_selection", SlotKind::None, Tier::T1, NONE},
    {"text.rewrite_style", SlotKind::None, Tier::T1, NONE},
    {"shortcut.run", SlotKind::Name, Tier::T2, SHORTCUT},
    {"meta.undo", SlotKind::None, Tier::T0, NONE},
    {"meta.help", SlotKind::None, Tier::T0, NONE},
    {"meta.stop", SlotKind::None, Tier::T0, NONE},
}};

}  // namespace

// The rows come in table order, and the span stays valid until the program ends.
std::span<const ActionSchema> action_schemas() { return ACTIONS; }

// Scans from the top for an exact, case-sensitive match: "nav.back" is found at the eighteenth
// row, "Nav.back" not at all. No identifier occurs twice, so row order does not affect the result.
const ActionSchema* find_action_schema(std::string_view id) {
    for (const auto& a : ACTIONS)
        if (a.id == id) return &a;
    // An unknown or empty identifier ends here, so callers must test the pointer before using it.
    return nullptr;
}

}  // namespace voice_act
