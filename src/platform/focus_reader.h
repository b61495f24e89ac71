// The raw reads behind the focus context: which window is in front (its application's class, name
// and process id) and the attributes of the element that has keyboard focus. The decisions made
// from them (the application kind, the element's role, whether it is a password field, the
// snapshot and its failure texts) live in src/context.
//
// A read may block for a long time on a misbehaving application or display server, so callers
// run every read on a thread of its own and may abandon it: each call uses only connections it
// opens itself, and any number of calls may run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The frontmost application, as far as its window tells. Every part may be missing.
struct FrontmostApp {
    std::optional<std::string> app_class;     // WM_CLASS's class part ("Gnome-terminal", "kitty")
    std::optional<std::string> app_instance;  // WM_CLASS's instance part ("gnome-terminal-server")
    std::optional<std::string> name;          // the window's name, valid UTF-8
    std::optional<std::int64_t> pid;          // _NET_WM_PID
    // Wayland: the window's app id as the compositor reports it ("foot", "org.gnome.Console"),
    // where WM_CLASS would be on X11; the instance part then holds the executable's file name.
    std::optional<std::string> app_id = {};
};

struct FrontmostRead {
    std::optional<FrontmostApp> app;  // none when nothing is in front
    // Why there is no application: empty when none is in front, else what failed on the way.
    std::string failure;
};

// Which accessibility interface described an element: its role texts are in that interface's
// vocabulary ("AXTextField" / "text").
enum class AccessibilityApi { Ax, AtSpi };

struct Point {
    double x = 0, y = 0;
};
struct Size {
    double width = 0, height = 0;
};

// The focused element's attributes as the accessibility interface gave them; each kept only when
// it had the expected type.
struct RawElement {
    AccessibilityApi api = AccessibilityApi::AtSpi;
    std::optional<std::string> role;     // AT-SPI: the role's name ("password text")
    std::optional<std::string> subrole;  // AX only
    std::optional<std::string> title;    // AT-SPI: the accessible name
    std::optional<std::string> description;
    bool value_settable = false;  // AT-SPI: the editable state
    std::optional<bool> enabled;
    std::optional<Point> position;
    std::optional<Size> size;
};

// Why the focused element could not be read.
struct FocusFailure {
    enum class Kind {
        NotTrusted,        // no permission to read other applications
        NoFocusedElement,  // none right now, or the application takes no part in accessibility
        TimedOut,          // the application did not answer in time
        Code,              // the interface's own error code
        Message,           // anything else, described by `text`
    };
    Kind kind = Kind::Message;
    std::int64_t code = 0;
    std::string text;
};

struct FocusedElementRead {
    AccessibilityApi api = AccessibilityApi::AtSpi;  // which interface answered (names it in messages)
    std::optional<RawElement> element;
    FocusFailure failure;  // meaningful only without an element
};

class FocusReader {
public:
    virtual ~FocusReader() = default;
    virtual FrontmostRead read_frontmost() = 0;
    // The focused element of the application with this process id (none when the window did not
    // say which process it belongs to).
    virtual FocusedElementRead read_focused_element(std::optional<std::int64_t> pid) = 0;
};

// The desktop's reader: X11 for the active window, AT-SPI 2 for the focused element.
std::shared_ptr<FocusReader> make_focus_reader();

}  // namespace platform
