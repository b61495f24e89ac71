// What the focus context reader saw at one moment: which application is in front, what kind of
// application that is, and the element that has keyboard focus. Insertion asks it whether the
// focused field is a password field; the worker asks it which normalizer mode to use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace voice_context {

// The focus context's own application kinds (distinct from the text core's kinds). The numeric
// values are stable; diagnostics print the variant names.
enum class AppKind : std::uint8_t {
    Ai = 0,
    Code = 1,
    Terminal = 2,
    Browser = 3,
    Chat = 4,
    Document = 5,
    Other = 6,
};

// "Ai", "Code", ... "Other"
std::string_view app_kind_name(AppKind kind);

// The role of an element. `Other` carries the platform's role text ("Unknown" when there is none).
struct ElementRole {
    enum class Kind { Tab, Button, Field, Checkbox, MenuItem, Link, Slider, Window, Other };
    Kind kind = Kind::Other;
    std::string other;  // only for Kind::Other

    bool operator==(const ElementRole&) const = default;
};

struct Bounds {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

// One element of the focused window (in practice: the focused element).
struct ActionableElement {
    std::string label;
    ElementRole role;
    Bounds bounds;
    bool settable = false;
    bool secure = false;  // a password field
    bool enabled = true;

    bool operator==(const ActionableElement&) const = default;
};

// Why a snapshot has no element.
struct UnavailableReason {
    struct NotTrusted {
        bool operator==(const NotTrusted&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    struct Message {
        std::string text;
        bool operator==(const Message&) const = default;
    };
    std::variant<NotTrusted, TimedOut, Message> value;

    bool operator==(const UnavailableReason&) const = default;
};

struct Coverage {
    struct Complete {
        bool operator==(const Complete&) const = default;
    };
    struct FocusedOnly {
        std::string note;
        bool operator==(const FocusedOnly&) const = default;
    };
    struct Unavailable {
        UnavailableReason reason;
        bool operator==(const Unavailable&) const = default;
    };
    std::variant<Complete, FocusedOnly, Unavailable> value;

    bool operator==(const Coverage&) const = default;
};

// What the terminal's own ttys said about a password prompt. A password prompt inside a terminal
// (sudo, ssh, passwd) is invisible to the accessibility interface, so for a terminal this is read
// from the ttys its programs run on.
enum class TerminalPrompt : std::uint8_t {
    Unread,    // not a terminal, or its ttys could not all be found and read
    None,      // every tty of the terminal was read and none waits for a password
    Password,  // a tty of the terminal waits for a password
};

// "Unread", "None", "Password"
std::string_view terminal_prompt_name(TerminalPrompt prompt);

struct ContextSnapshot {
    Coverage coverage;
    std::vector<ActionableElement> elements;  // at most one: the focused element
    std::optional<std::string> app_name;
    AppKind app_kind = AppKind::Other;        // meaningful only when app_name is present
    std::optional<ActionableElement> focused;
    std::uint64_t seq = 0;
    // What identified the application (an X11 window class or a bundle identifier) and its
    // process, when the platform said.
    std::optional<std::string> app_id;
    std::optional<std::string> app_instance;  // X11: WM_CLASS's instance part
    std::optional<std::int64_t> pid;
    TerminalPrompt terminal_prompt = TerminalPrompt::Unread;

    bool operator==(const ContextSnapshot&) const = default;
};

// The provider's snapshot before any refresh: Unavailable("not yet captured"), seq 0.
ContextSnapshot initial_snapshot();

}  // namespace voice_context
