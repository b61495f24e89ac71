/*
 * Builds snapshots in two steps: application_snapshot() fills in the application part, then
 * set_focused_element() adds the element and the coverage note to that same snapshot.
 */
#include "context/snapshot_parts.h"

#include <string_view>
#include <utility>

#include "context/app_classification.h"
#include "context/element_rules.h"

namespace voice_context {

namespace {

std::string_view api_name(platform::AccessibilityApi api) {
    return api == platform::AccessibilityApi::Ax ? "AX" : "AT-SPI";
}

AppKind classify(const platform::FrontmostApp& app) {
    if (app.app_id) {
        // Other does not end the search; the class and then the instance still get their turn.
        if (AppKind k = classify_app_id(*app.app_id); k != AppKind::Other) return k;
    }
    // Either part of the class hint may be the known one (Firefox: "Navigator", "firefox").
    if (app.app_class) {
        if (AppKind k = classify_wm_class(*app.app_class); k != AppKind::Other) return k;
    }
    if (app.app_instance) return classify_wm_class(*app.app_instance);
    return AppKind::Other;
}

}  // namespace

std::string focused_only_note(platform::AccessibilityApi api) {
    return "only the focused element is read; a full " + std::string(api_name(api)) +
           " tree walk is out of scope for this backend";
}

std::string no_focused_element_message(platform::AccessibilityApi api) {
    return "app reports no focused UI element right now (no window focused, or the app does not participate in " +
           std::string(api_name(api)) + ")";
}

ContextSnapshot application_snapshot(const platform::FrontmostApp& app) {
    ContextSnapshot s;
    const auto& id = app.app_id ? app.app_id : app.app_class;
    // A name is set in every case: without one, class "xterm" gives the name "xterm", and with no
    // identifier either it is "Unknown". Code that tests app_name therefore still sees an
    // application.
    s.app_name = app.name ? *app.name : id ? *id : std::string("Unknown");
    // Classification gets the whole record, since the identifier chosen above may be one that no
    // rule knows.
    s.app_kind = classify(app);
    s.app_id = id;
    s.app_instance = app.app_instance;
    s.pid = app.pid;
    return s;
}

void set_focused_element(ContextSnapshot& s, const platform::RawElement& raw) {
    ActionableElement element = build_element(raw);
    s.coverage.value = Coverage::FocusedOnly{focused_only_note(raw.api)};
    // The list takes its copy before the move below empties the element; both then hold the same
    // data.
    s.elements = {element};
    s.focused = std::move(element);
}

}  // namespace voice_context
