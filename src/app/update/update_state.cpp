/*
 * Renders an UpdateState as one line of text through a visitor with one overload per alternative,
 * so a new alternative without its overload fails to compile.
 */
#include "app/update/update_state.h"

namespace update {

std::string display(const UpdateState& state) {
    struct Visitor {
        std::string operator()(const UpToDate&) const { return "up to date"; }
        std::string operator()(const Available& a) const { return "update available: " + a.item.version; }
        std::string operator()(const Downloading& d) const {
            // With 512 bytes received, a total of 2048 gives "(512/2048 bytes)" and an unknown
            // total gives "(512 bytes)".
            if (d.total != 0)
                return "downloading update (" + std::to_string(d.received) + "/" + std::to_string(d.total) + " bytes)";
            return "downloading update (" + std::to_string(d.received) + " bytes)";
        }
        std::string operator()(const Ready&) const { return "update ready -- relaunch to apply"; }
        std::string operator()(const Failed& f) const { return "update check failed: " + f.message; }
    };
    return std::visit(Visitor{}, state);
}

}  // namespace update
