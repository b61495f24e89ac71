/*
 * Runs update checks, downloads and installs for the agent without blocking its loop on the
 * network work. The background checker and the one-shot threads only send states into the shared
 * channel; the drain methods take them out on the caller's side, show them and keep the newest in
 * last_. That remembered state decides what the next menu click does. Stopping cancels and joins
 * the threads before the channel is closed.
 */
#include "app/dictate/agent_updates.h"

#include <iostream>

#include "app/update/relaunch.h"
#include "app/update/update_check.h"
#include "app/update/update_locations.h"
#include "app/update/version.h"
#include "base/thread.h"

namespace dictate {

UpdateHooks UpdateHooks::real() {
    UpdateHooks h;
    h.appcast_url = [] { return update::update_appcast_url(); };
    h.spawn_checker = [](bool enabled, const std::shared_ptr<update::UpdateChannel>& channel) {
        return update::spawn_update_checker_if_configured(enabled, channel);
    };
    h.check = [](const std::string& url, const std::atomic<bool>& cancel) {
        return update::check_now(url, update::running_version(), cancel);
    };
    h.download = [](const update::AppcastItem& item, const std::shared_ptr<update::UpdateChannel>& channel,
                    const std::atomic<bool>& cancel) { return update::download_and_stage_update(item, channel, &cancel); };
    h.install = [](const std::filesystem::path& staged) { return update::install_staged_update_and_relaunch(staged); };
    return h;
}

AgentUpdates::AgentUpdates(UpdateHooks hooks, bool checks_enabled, StatusUi& ui)
    : hooks_(std::move(hooks)), channel_(std::make_shared<update::UpdateChannel>()) {
    // Asked once and kept: a missing address makes every later menu click end early with the same
    // text.
    url_ = hooks_.appcast_url();
    if (!url_) ui.set_update_text(UPDATES_NOT_CONFIGURED);
    start_checker(checks_enabled);
}

void AgentUpdates::start_checker(bool enabled) {
    // The hook may return nothing, in which case checker_ stays empty and a later
    // set_checks_enabled(true) tries again.
    if (auto checker = hooks_.spawn_checker(enabled, channel_)) checker_.emplace(std::move(*checker));
}

AgentUpdates::~AgentUpdates() { stop(); }

void AgentUpdates::take(const update::UpdateState& state, StatusUi& ui) {
    ui.set_update_text(update::display(state));
    last_ = state;
}

void AgentUpdates::drain_while_waiting(StatusUi& ui) {
    for (const auto& state : channel_->drain()) take(state, ui);
}

void AgentUpdates::drain(StatusUi& ui, std::ostream& out) {
    for (const auto& state : channel_->drain()) {
        if (std::holds_alternative<update::Available>(state)) {
            out << "[" << update::display(state)
                << " -- click \"Check for Updates\u2026\" in the tray menu to download it]\n";
        }
        // The flag can only stay or fall here; start_one_shot() alone raises it. During a
        // download, the states Downloading, Downloading, Ready leave it true, true, false.
        in_progress_ = in_progress_ && std::holds_alternative<update::Downloading>(state);
        take(state, ui);
    }
}

void AgentUpdates::set_checks_enabled(bool enabled) {
    if (!enabled) {
        checker_.reset();  // its destructor stops and joins both of its threads
    } else if (!checker_) {
        // Reached only without a checker, so enabling twice keeps the one already running.
        start_checker(true);
    }
}

void AgentUpdates::join_one_shot() {
    // Before the first one-shot and after an earlier join the thread is not joinable, and join()
    // would throw.
    if (one_shot_.joinable()) one_shot_.join();
}

void AgentUpdates::start_one_shot(std::function<update::UpdateState(const std::atomic<bool>&)> work) {
    // The previous one has sent its last state by now (nothing is in progress), so this join only
    // waits for its thread to return.
    join_one_shot();
    // Each run gets its own flag, shared with its thread, so an earlier cancellation cannot carry
    // over to a new run.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The lambda captures the channel and flag by shared ownership and not `this`, so the thread
    // touches no member of this object.
    one_shot_ = quillet::spawn_thread([work = std::move(work), channel = channel_, cancel = cancel_] {
        update::UpdateState state = work(*cancel);
        // A cancelled run drops its result, so no state from it reaches the menu.
        if (!cancel->load()) channel->send(std::move(state));
    });
    // A plain bool, not an atomic: this method and drain() must be called from the same thread.
    in_progress_ = true;
}

AgentUpdates::Outcome AgentUpdates::check_for_updates(StatusUi& ui, std::ostream& out, std::ostream& err) {
    if (!url_) {
        out << "[" << UPDATES_NOT_CONFIGURED << "]\n";
        ui.set_update_text(UPDATES_NOT_CONFIGURED);
        return Outcome::Continue;
    }
    if (in_progress_) {
        out << "[an update check or download is already in progress]\n";
        return Outcome::Continue;
    }
    // Each click moves one step on: Available starts the download, Ready installs, and any other
    // state, or none yet, falls through to a new check.
    if (last_) {
        if (const auto* available = std::get_if<update::Available>(&*last_)) {
            ui.set_update_text("downloading update " + available->item.version + "...");
            // The item is copied into the lambda because take() may overwrite last_ while the
            // download is still running.
            start_one_shot([item = available->item, channel = channel_, download = hooks_.download](
                               const std::atomic<bool>& cancel) { return download(item, channel, cancel); });
            return Outcome::Continue;
        }
        if (const auto* ready = std::get_if<update::Ready>(&*last_)) {
            auto installed = hooks_.install(ready->bundle);
            if (installed) {
                out << "[installing update -- quitting so the relaunch helper can finish]\n";
                return Outcome::Quit;
            }
            // last_ is still Ready after a failed install, so the next click tries the same staged
            // bundle again unless a newer state has arrived.
            err << "[update install failed: " << installed.error().chain() << "]\n";
            ui.set_update_text("update install failed: " + installed.error().message());
            return Outcome::Continue;
        }
    }
    ui.set_update_text("checking for updates...");
    start_one_shot([url = *url_, check = hooks_.check](const std::atomic<bool>& cancel) { return check(url, cancel); });
    return Outcome::Continue;
}

void AgentUpdates::stop() {
    checker_.reset();
    // Must come before the join, which would otherwise wait for the check or download to run its
    // full course. The channel is closed last, once the one-shot thread can no longer send to it.
    if (cancel_) cancel_->store(true);
    join_one_shot();
    channel_->close();
}

}  // namespace dictate
