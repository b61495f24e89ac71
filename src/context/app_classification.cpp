/*
 * Sorts applications into kinds by the name their window or bundle carries. Three constant tables
 * are searched from the top, and the first row that fits decides. The classifiers form a one-way
 * chain: a Wayland app id that its own table does not know is tried as a WM class, and a WM class
 * without a row is tried as a bundle id, where a miss finally becomes AppKind::Other. Nothing is
 * remembered between calls, so they can come in any order.
 */
#include "context/app_classification.h"

#include <array>

#include "base/ascii.h"

namespace voice_context {

namespace {

// The length is written out, so a new row means raising 37 too: with too many rows the array does
// not compile, and with a number too high the rest fills up with default records. Rows here are
// compared whole, without regard to the `exact` flag, so a prefix row would not work as one in
// this table.
constexpr std::array<AppRecord, 37> MACOS_APPS{{
    {"com.apple.Terminal", AppKind::Terminal, "Apple Terminal.app, built-in"},
    {"com.googlecode.iterm2", AppKind::Terminal, "iTerm2 — live-verified this session"},
    {"com.mitchellh.ghostty", AppKind::Terminal, "Ghostty"},
    {"org.alacritty", AppKind::Terminal, "Alacritty (macOS app bundle id)"},
    {"net.kovidgoyal.kitty", AppKind::Terminal, "kitty"},
    {"com.github.wez.wezterm", AppKind::Terminal, "WezTerm"},
    {"dev.warp.Warp-Stable", AppKind::Terminal, "Warp, stable channel"},
    {"dev.warp.Warp-Preview", AppKind::Terminal, "Warp, preview channel"},
    {"com.microsoft.VSCode", AppKind::Code, "VS Code"},
    {"com.microsoft.VSCodeInsiders", AppKind::Code, "VS Code Insiders"},
    {"com.todesktop.230313mzl4w4u92", AppKind::Code,
     "Cursor (todesktop-packaged Electron app; best effort — not live-verified)"},
    {"com.apple.dt.Xcode", AppKind::Code, "Xcode"},
    {"com.google.android.studio", AppKind::Code, "Android Studio (IntelliJ Platform, non-JetBrains bundle id)"},
    {"dev.zed.Zed", AppKind::Code, "Zed"},
    {"com.sublimetext.4", AppKind::Code, "Sublime Text 4"},
    {"com.sublimetext.3", AppKind::Code, "Sublime Text 3"},
    {"com.neovide.neovide", AppKind::Code, "Neovide (Neovim GUI wrapper)"},
    {"com.qvacua.VimR", AppKind::Code, "VimR (Neovim GUI wrapper)"},
    {"com.anthropic.claudefordesktop", AppKind::Ai, "Claude desktop (best effort — not live-verified)"},
    {"com.openai.chat", AppKind::Ai, "ChatGPT desktop (best effort — not live-verified)"},
    {"com.apple.Safari", AppKind::Browser, "Safari"},
    {"com.google.Chrome", AppKind::Browser, "Chrome — live-verified this session"},
    {"org.mozilla.firefox", AppKind::Browser, "Firefox"},
    {"com.microsoft.edgemac", AppKind::Browser, "Microsoft Edge"},
    {"com.brave.Browser", AppKind::Browser, "Brave"},
    {"company.thebrowser.Browser", AppKind::Browser, "Arc"},
    {"com.tinyspeck.slackmacgap", AppKind::Chat, "Slack"},
    {"com.hnc.Discord", AppKind::Chat, "Discord"},
    {"com.apple.MobileSMS", AppKind::Chat, "Messages"},
    {"com.microsoft.teams2", AppKind::Chat, "Microsoft Teams (new)"},
    {"ru.keepcoder.Telegram", AppKind::Chat, "Telegram"},
    {"net.whatsapp.WhatsApp", AppKind::Chat, "WhatsApp"},
    {"com.apple.iWork.Pages", AppKind::Document, "Pages"},
    {"com.microsoft.Word", AppKind::Document, "Microsoft Word"},
    {"notion.id", AppKind::Document, "Notion"},
    {"md.obsidian", AppKind::Document, "Obsidian"},
    {"com.apple.Notes", AppKind::Document, "Notes"},
}};

// WM_CLASS names as the applications set them (either part of the class hint: matching ignores
// case, and the class part is tried before the instance part).
constexpr AppRecord LINUX_APPS[] = {
    {"gnome-terminal", AppKind::Terminal, "GNOME Terminal (class Gnome-terminal)"},
    {"gnome-terminal-server", AppKind::Terminal, "GNOME Terminal (instance name)"},
    {"org.gnome.Terminal", AppKind::Terminal, "GNOME Terminal (application id)"},
    {"org.gnome.Console", AppKind::Terminal, "GNOME Console"},
    {"kgx", AppKind::Terminal, "GNOME Console (older class)"},
    {"konsole", AppKind::Terminal, "Konsole"},
    {"org.kde.konsole", AppKind::Terminal, "Konsole (application id)"},
    {"kitty", AppKind::Terminal, "kitty"},
    {"alacritty", AppKind::Terminal, "Alacritty"},
    {"xterm", AppKind::Terminal, "xterm"},
    {"uxterm", AppKind::Terminal, "xterm started as uxterm"},
    {"urxvt", AppKind::Terminal, "rxvt-unicode"},
    {"rxvt-unicode", AppKind::Terminal, "rxvt-unicode started under its long name"},
    {"rxvt", AppKind::Terminal, "rxvt"},
    {"tilix", AppKind::Terminal, "Tilix"},
    {"com.gexperts.Tilix", AppKind::Terminal, "Tilix (application id)"},
    {"terminator", AppKind::Terminal, "Terminator"},
    {"xfce4-terminal", AppKind::Terminal, "Xfce Terminal"},
    {"org.wezfurlong.wezterm", AppKind::Terminal, "WezTerm"},
    {"wezterm", AppKind::Terminal, "WezTerm (older class)"},
    {"foot", AppKind::Terminal, "foot"},
    {"ghostty", AppKind::Terminal, "Ghostty"},
    {"lxterminal", AppKind::Terminal, "LXTerminal"},
    {"mate-terminal", AppKind::Terminal, "MATE Terminal"},
    {"qterminal", AppKind::Terminal, "QTerminal"},
    {"terminology", AppKind::Terminal, "Terminology"},
    {"guake", AppKind::Terminal, "Guake"},
    {"yakuake", AppKind::Terminal, "Yakuake"},
    {"st-256color", AppKind::Terminal, "st"},
    {"code", AppKind::Code, "VS Code"},
    {"code-oss", AppKind::Code, "Code - OSS"},
    {"code-insiders", AppKind::Code, "VS Code Insiders"},
    {"vscodium", AppKind::Code, "VSCodium"},
    {"cursor", AppKind::Code, "Cursor"},
    {"jetbrains-", AppKind::Code, "every JetBrains IDE (jetbrains-idea, jetbrains-pycharm, ...)", false},
    {"sublime_text", AppKind::Code, "Sublime Text"},
    {"gedit", AppKind::Code, "gedit"},
    {"org.gnome.gedit", AppKind::Code, "gedit (application id)"},
    {"gnome-text-editor", AppKind::Code, "GNOME Text Editor"},
    {"org.gnome.TextEditor", AppKind::Code, "GNOME Text Editor (application id)"},
    {"kate", AppKind::Code, "Kate"},
    {"kwrite", AppKind::Code, "KWrite"},
    {"emacs", AppKind::Code, "GNU Emacs"},
    {"gvim", AppKind::Code, "gVim"},
    {"neovide", AppKind::Code, "Neovide"},
    {"zed", AppKind::Code, "Zed"},
    {"geany", AppKind::Code, "Geany"},
    {"mousepad", AppKind::Code, "Mousepad"},
    {"firefox", AppKind::Browser, "Firefox"},
    {"firefox-esr", AppKind::Browser, "Firefox ESR"},
    {"librewolf", AppKind::Browser, "LibreWolf"},
    {"chromium", AppKind::Browser, "Chromium"},
    {"chromium-browser", AppKind::Browser, "Chromium (some distributions)"},
    {"google-chrome", AppKind::Browser, "Google Chrome"},
    {"brave-browser", AppKind::Browser, "Brave"},
    {"microsoft-edge", AppKind::Browser, "Microsoft Edge"},
    {"vivaldi-stable", AppKind::Browser, "Vivaldi"},
    {"opera", AppKind::Browser, "Opera"},
    {"org.gnome.Epiphany", AppKind::Browser, "GNOME Web"},
    {"falkon", AppKind::Browser, "Falkon"},
    {"slack", AppKind::Chat, "Slack"},
    {"discord", AppKind::Chat, "Discord"},
    {"signal", AppKind::Chat, "Signal"},
    {"telegram-desktop", AppKind::Chat, "Telegram (instance name)"},
    {"TelegramDesktop", AppKind::Chat, "Telegram"},
    {"element", AppKind::Chat, "Element"},
    {"teams-for-linux", AppKind::Chat, "Microsoft Teams (community client)"},
    {"hexchat", AppKind::Chat, "HexChat"},
    {"pidgin", AppKind::Chat, "Pidgin"},
    {"libreoffice-", AppKind::Document, "every LibreOffice window (libreoffice-writer, ...)", false},
    {"soffice", AppKind::Document, "LibreOffice (start centre)"},
    {"obsidian", AppKind::Document, "Obsidian"},
    {"notion-app", AppKind::Document, "Notion (community build)"},
    {"abiword", AppKind::Document, "AbiWord"},
    {"joplin", AppKind::Document, "Joplin"},
    {"logseq", AppKind::Document, "Logseq"},
};

// App ids as Wayland windows carry them: the desktop file's name for most toolkits, and for a
// GTK 3 program without one, its program name with the first letter upper-cased.
constexpr AppRecord WAYLAND_APP_IDS[] = {
    {"foot", AppKind::Terminal, "foot"},
    {"footclient", AppKind::Terminal, "foot, a window of the foot server"},
    {"org.gnome.Console", AppKind::Terminal, "GNOME Console"},
    {"org.gnome.Terminal", AppKind::Terminal, "GNOME Terminal"},
    {"org.kde.konsole", AppKind::Terminal, "Konsole"},
    {"org.wezfurlong.wezterm", AppKind::Terminal, "WezTerm"},
    {"Alacritty", AppKind::Terminal, "Alacritty"},
    {"kitty", AppKind::Terminal, "kitty"},
    {"com.mitchellh.ghostty", AppKind::Terminal, "Ghostty"},
    {"com.gexperts.Tilix", AppKind::Terminal, "Tilix"},
    {"xfce4-terminal", AppKind::Terminal, "Xfce Terminal"},
    {"terminator", AppKind::Terminal, "Terminator"},
    {"code", AppKind::Code, "VS Code"},
    {"org.gnome.TextEditor", AppKind::Code, "GNOME Text Editor"},
    {"org.gnome.gedit", AppKind::Code, "gedit"},
    {"org.kde.kate", AppKind::Code, "Kate"},
    {"dev.zed.Zed", AppKind::Code, "Zed"},
    {"firefox", AppKind::Browser, "Firefox"},
    {"firefox-esr", AppKind::Browser, "Firefox ESR"},
    {"org.mozilla.firefox", AppKind::Browser, "Firefox (Flatpak)"},
    {"chromium", AppKind::Browser, "Chromium"},
    {"google-chrome", AppKind::Browser, "Google Chrome"},
    {"org.gnome.Epiphany", AppKind::Browser, "GNOME Web"},
    {"org.telegram.desktop", AppKind::Chat, "Telegram"},
    {"Slack", AppKind::Chat, "Slack"},
    {"org.kde.neochat", AppKind::Chat, "NeoChat"},
    {"libreoffice-", AppKind::Document, "every LibreOffice window (libreoffice-writer, ...)", false},
    {"obsidian", AppKind::Document, "Obsidian"},
};

// Compares without regard to ASCII case. An exact row wants the whole name, so "Code" fits the row
// "code" while "code-oss" needs a row of its own. A prefix row, one that ends in false in the
// tables, wants at least one more character: "jetbrains-idea" has 14 against the prefix's 10 and
// fits.
bool matches(const AppRecord& r, std::string_view name) {
    // A bare prefix ("jetbrains-") names no application by itself.
    return r.exact ? quillet::ascii::equal_ignore_case(name, r.id)
                   : name.size() > r.id.size() && quillet::ascii::starts_with_ignore_case(name, r.id);
}

}  // namespace

// The span views a constant table that lives as long as the program, so callers may keep it. It
// holds the Wayland rows alone; names that classify_app_id recognises through its fallbacks are
// not in it.
std::span<const AppRecord> wayland_app_id_records() { return WAYLAND_APP_IDS; }

// JetBrains bundle ids are recognised by a prefix in classify_bundle_id and have no row here, so
// the list does not cover every id that gets a kind.
std::span<const AppRecord> macos_app_records() { return MACOS_APPS; }
// Prefix rows come along as they are, so code that compares names with these ids itself has to
// honour `exact`.
std::span<const AppRecord> linux_app_records() { return LINUX_APPS; }

// Last link of the chain, reached by WM classes and app ids too. An unknown or empty id gives
// Other.
AppKind classify_bundle_id(std::string_view bundle_id) {
    for (const auto& r : MACOS_APPS) {
        if (quillet::ascii::equal_ignore_case(bundle_id, r.id)) return r.kind;
    }
    // Covers the JetBrains bundle ids with one test: "com.jetbrains.pycharm" gives Code. Unlike a
    // prefix row in matches, it also accepts the bare prefix.
    if (quillet::ascii::starts_with_ignore_case(bundle_id, "com.jetbrains.")) return AppKind::Code;
    return AppKind::Other;
}

// Judges one name per call, so trying the class part and then the instance part is up to the
// caller.
AppKind classify_wm_class(std::string_view wm_class) {
    for (const auto& r : LINUX_APPS) {
        // The first fit ends the search. An exact row that should differ from a prefix row
        // covering the same name has to stand above it.
        if (matches(r, wm_class)) return r.kind;
    }
    // A reverse-domain name may have its row in the macOS table alone: "com.mitchellh.ghostty"
    // misses "ghostty" above, since that row is exact, and becomes Terminal here.
    return classify_bundle_id(wm_class);
}

// Fallback runs in this direction only: "footclient" is a Terminal as an app id, but as a WM class
// it finds no row and gives Other.
AppKind classify_app_id(std::string_view app_id) {
    for (const auto& r : WAYLAND_APP_IDS) {
        // A row here overrides the later tables for app ids, so a name listed in several tables
        // needs the same kind in each to be judged alike everywhere.
        if (matches(r, app_id)) return r.kind;
    }
    // "emacs" has no row above and gets Code from the WM class table; "com.microsoft.VSCode"
    // passes that table as well and gets Code from the macOS one.
    return classify_wm_class(app_id);
}

}  // namespace voice_context
