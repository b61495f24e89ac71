// The desktop's focus reader: X11 for the active window, AT-SPI 2 for the focused element. Every
// read opens its own connections, so reads may run on any number of threads at once.
#include <memory>

#include "platform/focus_reader.h"
#include "platform/linux/atspi_focused_element.h"
#include "platform/linux/x11_active_window.h"

namespace platform {

namespace {

class LinuxFocusReader final : public FocusReader {
public:
    FrontmostRead read_frontmost() override { return read_active_window(); }
    FocusedElementRead read_focused_element(std::optional<std::int64_t> pid) override {
        return read_focused_element_atspi(pid);
    }
};

}  // namespace

std::shared_ptr<FocusReader> make_focus_reader() { return std::make_shared<LinuxFocusReader>(); }

}  // namespace platform
