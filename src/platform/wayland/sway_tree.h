// The focused window in the layout tree sway reports (`swaymsg -t get_tree`, or GET_TREE over its
// IPC socket): its app id (a native Wayland window) or X11 class (an Xwayland one), title and
// process id.
#pragma once

#include <optional>
#include <string_view>

#include "platform/focus_reader.h"

namespace platform::wayland {

// Nodes nested deeper than this are not searched: sway's real trees are a handful of levels.
inline constexpr int SWAY_TREE_MAX_DEPTH = 64;

// The focused view in `json`; nullopt when nothing is focused, the focused node is not a window
// (an empty workspace) or the text is not a tree.
std::optional<FrontmostApp> focused_window_in_sway_tree(std::string_view json);

}  // namespace platform::wayland
