/*
 * Translates one raw accessibility element into an ActionableElement through string rules that
 * keep no state. build_element is where they meet: it takes the label first, then lets the
 * element's API pick the AX or the AT-SPI pair of rules for role and secure flag. The two differ
 * in where a password field shows: AX tells it by the subrole, AT-SPI by the role name itself.
 */
#include "context/element_rules.h"

#include <string_view>

#include "base/utf8.h"

namespace voice_context {

namespace {

bool has_visible_text(std::string_view s) { return !quillet::utf8::trim(s).empty(); }

ElementRole role(ElementRole::Kind kind) { return ElementRole{kind, {}}; }

}  // namespace

std::string element_label(const std::optional<std::string>& title, const std::optional<std::string>& description) {
    // A blank title counts as missing: title "  " with description "Search" gives "Search".
    if (title && has_visible_text(*title)) return *title;
    if (description && has_visible_text(*description)) return *description;
    return {};
}

ElementRole ax_element_role(const std::optional<std::string>& ax_role, const std::optional<std::string>& subrole) {
    using K = ElementRole::Kind;
    // Without a role the subrole is not consulted, so even a tab button's comes out as Other.
    if (!ax_role) return ElementRole{K::Other, "Unknown"};
    // Has to precede the role tests, or an AXButton with this subrole would become a Button.
    if (subrole && *subrole == "AXTabButton") return role(K::Tab);
    const std::string& r = *ax_role;
    if (r == "AXButton") return role(K::Button);
    if (r == "AXTextField" || r == "AXTextArea" || r == "AXComboBox") return role(K::Field);
    if (r == "AXCheckBox") return role(K::Checkbox);
    if (r == "AXMenuItem" || r == "AXMenuBarItem") return role(K::MenuItem);
    if (r == "AXLink") return role(K::Link);
    if (r == "AXSlider") return role(K::Slider);
    if (r == "AXWindow") return role(K::Window);
    return ElementRole{K::Other, r};
}

bool ax_is_secure(const std::optional<std::string>& subrole) { return subrole && *subrole == "AXSecureTextField"; }

ElementRole atspi_element_role(const std::optional<std::string>& atspi_role) {
    using K = ElementRole::Kind;
    if (!atspi_role) return ElementRole{K::Other, "Unknown"};
    const std::string& r = *atspi_role;
    if (r == "page tab") return role(K::Tab);
    if (r == "push button" || r == "toggle button" || r == "push button menu") return role(K::Button);
    // A password field is still a Field here; atspi_is_secure matches the same name separately to
    // flag it.
    if (r == "text" || r == "entry" || r == "password text" || r == "combo box" || r == "editbar") {
        return role(K::Field);
    }
    if (r == "check box") return role(K::Checkbox);
    if (r == "menu item" || r == "check menu item" || r == "radio menu item" || r == "menu") return role(K::MenuItem);
    if (r == "link") return role(K::Link);
    if (r == "slider") return role(K::Slider);
    if (r == "frame" || r == "window" || r == "dialog") return role(K::Window);
    return ElementRole{K::Other, r};
}

bool atspi_is_secure(const std::optional<std::string>& atspi_role) {
    // A missing role yields false, just like an ordinary field.
    return atspi_role && *atspi_role == "password text";
}

ActionableElement build_element(const platform::RawElement& raw) {
    ActionableElement e;
    e.label = element_label(raw.title, raw.description);
    if (raw.api == platform::AccessibilityApi::Ax) {
        e.role = ax_element_role(raw.role, raw.subrole);
        e.secure = ax_is_secure(raw.subrole);
    } else {
        e.role = atspi_element_role(raw.role);
        e.secure = atspi_is_secure(raw.role);
    }
    // Position and size are taken independently, and a missing one leaves zeros: position (10, 20)
    // alone gives bounds 10, 20, 0, 0.
    if (raw.position) e.bounds.x = raw.position->x, e.bounds.y = raw.position->y;
    if (raw.size) e.bounds.width = raw.size->width, e.bounds.height = raw.size->height;
    e.settable = raw.value_settable;
    // An unreported enabled state counts as enabled.
    e.enabled = raw.enabled.value_or(true);
    return e;
}

}  // namespace voice_context
