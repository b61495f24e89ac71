// The agent's side of self-updates: the background checker, the one-shot check and download
// threads the menu starts, and what their states do to the tray menu's update line. Every
// thread started here is stopped and joined before this object goes away.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/dictate/status_ui.h"
#include "app/update/background_checker.h"
#include "app/update/staging.h"
#include "app/update/update_state.h"
#include "base/error.h"

namespace dictate {

inline constexpr const char* UPDATES_NOT_CONFIGURED = "automatic updates are not configured in this build";

// The update operations the agent calls, replaceable in tests.
struct UpdateHooks {
    std::function<std::optional<std::string>()> appcast_url;
    std::function<std::optional<update::BackgroundChecker>(bool enabled, const std::shared_ptr<update::UpdateChannel>&)>
        spawn_checker;
    std::function<update::UpdateState(const std::string& url, const std::atomic<bool>& cancel)> check;
    std::function<update::UpdateState(const update::AppcastItem& item, const std::shared_ptr<update::UpdateChannel>&,
                                      const std::atomic<bool>& cancel)>
        download;
    std::function<quillet::Result<void>(const std::filesystem::path& staged_bundle)> install;

    static UpdateHooks real();
};

class AgentUpdates {
public:
    // Asks for the appcast address (none: the update line says so) and starts the background
    // checker when `checks_enabled`.
    AgentUpdates(UpdateHooks hooks, bool checks_enabled, StatusUi& ui);
    ~AgentUpdates();
    AgentUpdates(const AgentUpdates&) = delete;
    AgentUpdates& operator=(const AgentUpdates&) = delete;

    // While waiting for permissions: each state only updates the menu's line and is remembered.
    void drain_while_waiting(StatusUi& ui);
    // While armed: also announces an available release on `out` and ends "in progress" unless a
    // download is still reporting.
    void drain(StatusUi& ui, std::ostream& out);

    // The settings switch changed: start or stop the background checker.
    void set_checks_enabled(bool enabled);

    enum class Outcome { Continue, Quit };
    // The menu's "Check for Updates…": check, download the release found, or install the staged
    // one (then the agent quits so that the relaunch helper can swap the bundle).
    Outcome check_for_updates(StatusUi& ui, std::ostream& out, std::ostream& err);

    // Stops the background checker and any check or download in flight, and joins them.
    void stop();

    bool in_progress() const { return in_progress_; }
    const std::optional<update::UpdateState>& last_state() const { return last_; }

private:
    void take(const update::UpdateState& state, StatusUi& ui);
    void start_checker(bool enabled);
    void start_one_shot(std::function<update::UpdateState(const std::atomic<bool>&)> work);
    void join_one_shot();

    UpdateHooks hooks_;
    std::optional<std::string> url_;
    std::shared_ptr<update::UpdateChannel> channel_;
    std::optional<update::BackgroundChecker> checker_;
    std::optional<update::UpdateState> last_;
    bool in_progress_ = false;
    std::thread one_shot_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace dictate
