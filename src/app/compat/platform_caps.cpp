/*
 * Holds the capability sets of two platforms and turns missing capabilities into notes for the
 * user. The notes come in a fixed order, and the list is empty when there is nothing to report.
 */
#include "app/compat/platform_caps.h"

namespace compat {

// The values fill the fields in declaration order, so reordering the struct would silently change
// their meaning. The one false here is ax_text_write.
PlatformCaps PlatformCaps::macos() { return {true, true, false, true, true, true, true}; }

PlatformCaps PlatformCaps::linux_x11() { return {true, true, false, true, true, true, true}; }

std::vector<std::string> PlatformCaps::gaps() const {
    std::vector<std::string> out;
    if (!hold_to_talk) out.emplace_back("hold-to-talk is unavailable on this platform -- using tap-to-toggle instead");
    // Either way of inserting text is enough, so both sets above, with paste_keystroke true and
    // ax_text_write false, get no clipboard note.
    if (!paste_keystroke && !ax_text_write)
        out.emplace_back(
            "text cannot be inserted automatically -- it will be copied to the clipboard for you to paste");
    if (!listening_indicator)
        out.emplace_back("no listening indicator on this platform -- watch the terminal instead");
    if (!frontmost_app)
        out.emplace_back(
            "the frontmost app cannot be identified -- screen-derived bias terms and the raw-paste rule for "
            "code/terminal apps are inactive");
    if (!secure_field_detection)
        out.emplace_back("secure fields cannot be detected -- do NOT dictate into a password field");
    if (!status_item) out.emplace_back("no menu-bar status item on this platform -- watch the terminal instead");
    return out;
}

}  // namespace compat
