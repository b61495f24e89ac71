// Scheduled update checks for the agent: one right away, then one every six hours until the
// owner sets the stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/update/staging.h"
#include "app/update/update_state.h"

namespace update {

inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The checks started for the agent. Ending it (on any path out of its owner, Quit, an error or
// switching checks off) sets `stop` and joins both threads: a check in progress is cancelled
// (its curl is stopped), so this takes at most about a second, and no thread is ever left
// running past `main`.
struct BackgroundChecker {
    std::thread first;   // the immediate check
    std::thread thread;  // the six-hourly checker
    StopFlag stop;

    BackgroundChecker(std::thread first_check, std::thread checker, StopFlag stop_flag)
        : first(std::move(first_check)), thread(std::move(checker)), stop(std::move(stop_flag)) {}
    BackgroundChecker(BackgroundChecker&&) = default;
    BackgroundChecker& operator=(BackgroundChecker&&) = delete;
    ~BackgroundChecker();
};

// With `update_check_enabled` (the settings switch) on and an appcast address configured,
// starts the immediate check and the background checker, both sending on `channel`; otherwise
// starts nothing.
std::optional<BackgroundChecker> spawn_update_checker_if_configured(bool update_check_enabled,
                                                                    const std::shared_ptr<UpdateChannel>& channel);

// The checker thread: every `interval` runs check_now(url) and hands the state to `on_state`.
// It looks at `stop` at least once a second while waiting and ends soon after it is set; a
// check already running is cancelled and its result dropped.
std::thread spawn_background_checker(std::string url, std::chrono::milliseconds interval, StopFlag stop,
                                     std::function<void(UpdateState)> on_state);

}  // namespace update
