#include "context/insert_method.h"

#include "base/ascii.h"

namespace voice_context {

namespace {

using M = InsertMethod;

// The chord each terminal binds to "paste the CLIPBOARD selection" with its default settings. A
// user can rebind any of them; these are what a fresh installation does.
constexpr TerminalInsertRecord TERMINALS[] = {
    // xterm's default translations paste only PRIMARY or a cut buffer (Shift+Insert, the middle
    // button) unless selectToClipboard is set: no key reaches the clipboard.
    {"xterm", M::Type, "xterm (class XTerm): no default key pastes CLIPBOARD"},
    {"uxterm", M::Type, "xterm started as uxterm (class UXTerm)"},
    // rxvt-unicode binds Ctrl+Meta+V to CLIPBOARD, but which key is Meta depends on the modifier
    // mapping and keysym resources commonly rebind it; typing works in every configuration.
    {"urxvt", M::Type, "rxvt-unicode (class URxvt): Shift+Insert pastes PRIMARY"},
    {"rxvt-unicode", M::Type, "rxvt-unicode started under its long name"},
    {"rxvt", M::Type, "rxvt: PRIMARY only"},
    {"gnome-terminal", M::PasteControlShiftV, "GNOME Terminal (class Gnome-terminal)"},
    {"gnome-terminal-server", M::PasteControlShiftV, "GNOME Terminal (instance name)"},
    {"org.gnome.Terminal", M::PasteControlShiftV, "GNOME Terminal (application id)"},
    {"org.gnome.Console", M::PasteControlShiftV, "GNOME Console"},
    {"kgx", M::PasteControlShiftV, "GNOME Console (older class)"},
    {"konsole", M::PasteControlShiftV, "Konsole"},
    {"org.kde.konsole", M::PasteControlShiftV, "Konsole (application id)"},
    {"yakuake", M::PasteControlShiftV, "Yakuake (Konsole's terminal part)"},
    {"kitty", M::PasteControlShiftV, "kitty: paste_from_clipboard"},
    {"alacritty", M::PasteControlShiftV, "Alacritty: Paste"},
    {"lxterminal", M::PasteControlShiftV, "LXTerminal"},
    {"xfce4-terminal", M::PasteControlShiftV, "Xfce Terminal"},
    {"tilix", M::PasteControlShiftV, "Tilix"},
    {"com.gexperts.Tilix", M::PasteControlShiftV, "Tilix (application id)"},
    {"terminator", M::PasteControlShiftV, "Terminator"},
    {"st-256color", M::PasteControlShiftV, "st: clippaste"},
    {"org.wezfurlong.wezterm", M::PasteControlShiftV, "WezTerm: PasteFrom Clipboard"},
    {"wezterm", M::PasteControlShiftV, "WezTerm (older class)"},
    {"foot", M::PasteControlShiftV, "foot: clipboard-paste"},
    {"ghostty", M::PasteControlShiftV, "Ghostty"},
    {"mate-terminal", M::PasteControlShiftV, "MATE Terminal"},
    {"qterminal", M::PasteControlShiftV, "QTerminal"},
    {"terminology", M::PasteControlShiftV, "Terminology"},
    {"guake", M::PasteControlShiftV, "Guake"},
};

const TerminalInsertRecord* find_terminal(std::string_view name) {
    for (const auto& r : TERMINALS) {
        if (quillet::ascii::equal_ignore_case(name, r.id)) return &r;
    }
    return nullptr;
}

}  // namespace

std::string_view insert_method_name(InsertMethod method) {
    switch (method) {
        case M::PasteControlV: return "PasteControlV";
        case M::PasteControlShiftV: return "PasteControlShiftV";
        case M::Type: return "Type";
    }
    return "PasteControlV";
}

std::span<const TerminalInsertRecord> terminal_insert_records() { return TERMINALS; }

InsertMethod insert_method_for(AppKind kind, std::optional<std::string_view> app_class,
                               std::optional<std::string_view> app_instance) {
    for (const auto& name : {app_class, app_instance}) {
        if (!name) continue;
        if (const TerminalInsertRecord* r = find_terminal(*name)) return r->method;
    }
    return kind == AppKind::Terminal ? M::PasteControlShiftV : M::PasteControlV;
}

InsertMethod insert_method_for(const ContextSnapshot& app) {
    if (!app.app_name) return M::PasteControlV;
    auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
        if (!s) return std::nullopt;
        return std::string_view(*s);
    };
    return insert_method_for(app.app_kind, view(app.app_id), view(app.app_instance));
}

}  // namespace voice_context
