/*
 * Runs the agent's update checks on two threads, one checking immediately and one waiting a full
 * interval before each check. Both hold the same stop flag, pass it to check_now so that a running
 * check can be cancelled, and look at it again before delivering a state. BackgroundChecker owns
 * the threads and the flag, and its destructor ends both.
 */
#include "app/update/background_checker.h"

#include "app/update/update_check.h"
#include "app/update/update_locations.h"
#include "base/thread.h"

namespace update {
namespace {

using Clock = std::chrono::steady_clock;

// Sleeps for `interval` in steps of at most a second; false as soon as the flag is seen set.
bool wait_interval(std::chrono::milliseconds interval, const std::atomic<bool>& stop) {
    // An interval of 2.5 s sleeps 1 s, 1 s and about 0.5 s. Elapsed time is tested before the
    // flag, so true can come back with the flag already set; the caller has to look again.
    const auto start = Clock::now();
    for (;;) {
        const auto elapsed = Clock::now() - start;
        if (elapsed >= interval) return true;
        if (stop.load()) return false;
        const auto left = interval - elapsed;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::seconds(1)));
    }
}

}  // namespace

BackgroundChecker::~BackgroundChecker() {
    // The flag must be set before joining, or join() could wait out the rest of a six-hour
    // interval. A moved-from object has a null flag and no joinable threads, so destroying it does
    // nothing.
    if (stop) stop->store(true);
    if (first.joinable()) first.join();
    if (thread.joinable()) thread.join();
}

std::thread spawn_background_checker(std::string url, std::chrono::milliseconds interval, StopFlag stop,
                                     std::function<void(UpdateState)> on_state) {
    return quillet::spawn_thread([url = std::move(url), interval, stop = std::move(stop),
                                  on_state = std::move(on_state)] {
        if (stop->load()) return;
        for (;;) {
            if (!wait_interval(interval, *stop)) return;
            if (stop->load()) return;
            UpdateState state = check_now(url, running_version(), *stop);
            // A check cut short by the flag still returns a state, which must not reach
            // `on_state`.
            if (stop->load()) return;
            on_state(std::move(state));
        }
    });
}

std::optional<BackgroundChecker> spawn_update_checker_if_configured(bool update_check_enabled,
                                                                    const std::shared_ptr<UpdateChannel>& channel) {
    if (!update_check_enabled) return std::nullopt;
    auto url = update_appcast_url();
    if (!url) return std::nullopt;

    // A closed channel only means the agent stopped listening; the send result is ignored.
    auto send = [channel](UpdateState state) { channel->send(std::move(state)); };
    // Shared ownership keeps the flag alive for as long as either thread or the returned object
    // still uses it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread first = quillet::spawn_thread([url = *url, send, stop] {
        UpdateState state = check_now(url, running_version(), *stop);
        if (!stop->load()) send(std::move(state));
    });
    std::thread checker =
        spawn_background_checker(*url, std::chrono::duration_cast<std::chrono::milliseconds>(CHECK_INTERVAL), stop, send);
    return BackgroundChecker(std::move(first), std::move(checker), stop);
}

}  // namespace update
