#include "app/dictate/menu_table.h"

#include <array>

#include "base/utf8.h"

namespace dictate {
namespace {

using Item = platform::TrayMenuItem;
using Shape = platform::IconShape;

constexpr std::array ALL_STATES = {StatusState::Idle, StatusState::Listening, StatusState::Transcribing,
                                   StatusState::Error, StatusState::PermissionsNeeded};

// Labels are built from texts that come from outside (a key's name, an update server's version):
// invalid bytes would make the toolkit drop or reject the label, a control character would break
// the line, and an endless text would stretch the menu across the screen.
constexpr std::size_t MAX_LABEL_CHARS = 200;

std::string menu_label(std::string_view prefix, std::string_view text) {
    std::vector<char32_t> cps;
    for (char32_t cp : quillet::utf8::decode(text)) {
        if (cps.size() == MAX_LABEL_CHARS) {
            cps.back() = U'…';
            break;
        }
        cps.push_back(cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) ? U' ' : cp);
    }
    return std::string(prefix) + quillet::utf8::encode(cps);
}

Shape stroke_ellipse(double x, double y, double w, double h, double line) {
    return {Shape::Kind::StrokeEllipse, x, y, w, h, {}, line};
}

}  // namespace

std::vector<platform::TrayMenuItem> menu_items() {
    return {
        {Item::Kind::Information, status_line(StatusState::Idle), 0},
        {Item::Kind::Information, hold_key_line("(not set)"), 0},
        {Item::Kind::Separator, "", 0},
        {Item::Kind::Check, "Dictation Armed", 1},
        {Item::Kind::Separator, "", 0},
        {Item::Kind::Action, "Settings…", 2},
        {Item::Kind::Separator, "", 0},
        {Item::Kind::Information, update_line("not checked yet"), 0},
        {Item::Kind::Action, "Check for Updates…", 4},
        {Item::Kind::Separator, "", 0},
        {Item::Kind::Action, "Quit", 3},
    };
}

std::optional<MenuEvent> menu_event_for_tag(int tag) {
    if (tag < 1 || tag > 4) return std::nullopt;
    return static_cast<MenuEvent>(tag - 1);
}

const char* status_title(StatusState state) {
    switch (state) {
        case StatusState::Idle: return "Idle";
        case StatusState::Listening: return "Listening…";
        case StatusState::Transcribing: return "Transcribing…";
        case StatusState::Error: return "Error";
        case StatusState::PermissionsNeeded: return "Permissions needed";
    }
    return "Idle";
}

std::string status_line(StatusState state) { return std::string("Status: ") + status_title(state); }
std::string hold_key_line(std::string_view label) { return menu_label("Hold key: ", label); }
std::string update_line(std::string_view text) { return menu_label("Update: ", text); }

std::vector<platform::TrayIcon> status_icons() {
    // Theme names from the freedesktop naming, in their symbolic form: panels tint symbolic icons
    // to their own foreground colour, as they need to on light and dark panels alike. The drawn
    // shapes are given with the origin at the top left, so the warning triangle's apex is at y 3
    // and the crossing line runs from bottom left to top right.
    std::vector<platform::TrayIcon> icons;
    for (StatusState state : ALL_STATES) {
        platform::TrayIcon icon;
        icon.description = status_title(state);
        switch (state) {
            case StatusState::Idle:
                icon.theme_name = "audio-input-microphone-symbolic";
                icon.file_stem = "quillet-voice-idle";
                icon.drawing = {stroke_ellipse(3, 3, 12, 12, 2)};
                break;
            case StatusState::Listening:
                icon.theme_name = "media-record-symbolic";
                icon.file_stem = "quillet-voice-listening";
                icon.drawing = {{Shape::Kind::FillEllipse, 2, 2, 14, 14, {}, 0}};
                break;
            case StatusState::Transcribing:
                icon.theme_name = "view-refresh-symbolic";
                icon.file_stem = "quillet-voice-transcribing";
                icon.drawing = {{Shape::Kind::FillRect, 3, 3, 12, 12, {}, 0}};
                break;
            case StatusState::Error:
                icon.theme_name = "dialog-warning-symbolic";
                icon.file_stem = "quillet-voice-error";
                icon.drawing = {{Shape::Kind::FillPolygon, 0, 0, 0, 0, {{9, 3}, {2, 15}, {16, 15}}, 0}};
                break;
            case StatusState::PermissionsNeeded:
                icon.theme_name = "changes-prevent-symbolic";
                icon.file_stem = "quillet-voice-permissions-needed";
                icon.drawing = {stroke_ellipse(3, 3, 12, 12, 2),
                                {Shape::Kind::StrokeLine, 0, 0, 0, 0, {{3, 15}, {15, 3}}, 2}};
                break;
        }
        icons.push_back(std::move(icon));
    }
    return icons;
}

std::size_t icon_index(StatusState state) { return static_cast<std::size_t>(state); }

}  // namespace dictate
