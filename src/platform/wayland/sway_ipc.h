// sway's layout tree asked over its IPC socket (the path in SWAYSOCK), as `swaymsg -t get_tree`
// would, without starting a process. Bounded: the whole exchange has a time limit and the reply a
// size cap, so a stuck or hostile socket costs at most that.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/error.h"

namespace platform::wayland {

// A real tree is tens of kilobytes; a few hundred windows stay far below this.
inline constexpr std::size_t SWAY_REPLY_LIMIT = 4 * 1024 * 1024;
// Asked on the main loop when focus moves: sway answers in about a millisecond.
inline constexpr std::chrono::milliseconds SWAY_IPC_TIME_LIMIT{150};

// The GET_TREE reply's JSON text.
quillet::Result<std::string> sway_get_tree(const std::string& socket_path,
                                           std::chrono::milliseconds limit = SWAY_IPC_TIME_LIMIT,
                                           std::size_t reply_limit = SWAY_REPLY_LIMIT);

}  // namespace platform::wayland
