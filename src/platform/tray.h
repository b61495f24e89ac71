// A status item in the desktop's tray with a menu of plain lines, actions and one check item.
// The caller decides what the menu holds and what the icons look like; a backend only shows them
// and reports clicks by the clicked item's tag.
//
// A tray belongs to the thread that opened it (on X11 the GTK main thread): every call happens
// there, and clicks are reported there while the main loop runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"

namespace platform {

struct TrayMenuItem {
    enum class Kind {
        Information,  // a line of text that cannot be clicked
        Action,
        Check,  // an action with a check mark, which changes only through Tray::set_checked
        Separator,
    };
    Kind kind = Kind::Information;
    std::string title;
    int tag = 0;  // Action and Check: what a click reports

    bool operator==(const TrayMenuItem&) const = default;
};

// One shape of a drawn icon, in pixels of an 18 x 18 image whose origin is the top-left corner.
// Drawn in black; the fill or stroke covers the given outline.
struct IconShape {
    enum class Kind {
        StrokeEllipse,  // the ellipse inside (x, y, width, height)
        FillEllipse,
        FillRect,
        FillPolygon,  // `points`, closed
        StrokeLine,   // from points[0] to points[1]
    };
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    Kind kind = Kind::FillRect;
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<Point> points;
    double line_width = 0;

    bool operator==(const IconShape&) const = default;
};

inline constexpr int TRAY_ICON_SIZE = 18;

struct TrayIcon {
    std::string theme_name;   // the icon to use when the desktop's icon theme has it
    std::string description;  // what the icon means, for screen readers
    std::string file_stem;    // the drawn icon's name when the theme lacks `theme_name`
    std::vector<IconShape> drawing;

    bool operator==(const TrayIcon&) const = default;
};

struct TrayLayout {
    std::string id;     // stable name of the item on the desktop
    std::string title;  // the application's name, as the tray lists it
    std::vector<TrayMenuItem> items;
    std::vector<TrayIcon> icons;
    std::size_t icon = 0;  // shown first
    std::function<void(int tag)> on_click;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual void set_title(std::size_t item, const std::string& title) = 0;
    virtual void set_checked(std::size_t item, bool checked) = 0;
    virtual void show_icon(std::size_t icon) = 0;
};

// The drawn icon's coverage: TRAY_ICON_SIZE rows of TRAY_ICON_SIZE alpha values (0 clear, 255
// black), top row first. The backend draws the same pixels when the theme lacks an icon.
std::vector<std::uint8_t> draw_tray_icon(const std::vector<IconShape>& drawing);

using TrayOpener = std::function<quillet::Expected<std::unique_ptr<Tray>, std::string>(TrayLayout)>;

// The desktop's tray (on Linux an Ayatana AppIndicator). Fails when the session has no tray host,
// when there is no display or session bus, or when a drawn icon cannot be written.
quillet::Expected<std::unique_ptr<Tray>, std::string> open_tray(TrayLayout layout);

}  // namespace platform
