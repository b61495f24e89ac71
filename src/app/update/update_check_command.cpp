/*
 * Runs one update check for the terminal: it finds the appcast address, waits for check_now and
 * prints the resulting state, or returns an error when that state is Failed.
 */
#include <iostream>

#include "app/handlers.h"
#include "app/update/update_check.h"
#include "app/update/update_locations.h"

namespace dictate {

quillet::Result<void> run_update_check() {
    auto url = update::update_appcast_url();
    if (!url) {
        std::cout << "automatic updates are not configured in this build.\n"
                  << "set " << update::APPCAST_URL_VARIABLE << "=https://<host>/appcast.json to check against one.\n";
        return {};
    }
    const update::Version running = update::running_version();
    // std::endl flushes, so this line is visible before check_now blocks on the network.
    std::cout << "checking " << *url << " for updates (current version " << running.display() << ")..." << std::endl;
    update::UpdateState state = update::check_now(*url, running);
    if (auto* failed = std::get_if<update::Failed>(&state)) return quillet::fail(failed->message);
    std::cout << update::display(state) << "\n";
    return {};
}

}  // namespace dictate
