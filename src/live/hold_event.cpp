#include "live/hold_event.h"

#include "base/debug_quote.h"

namespace voice_live {

std::string debug_string(const HoldEvent& e) {
    if (std::holds_alternative<Pressed>(e)) return "Pressed";
    if (std::holds_alternative<Released>(e)) return "Released";
    if (const auto* c = std::get_if<Cancelled>(&e)) return "Cancelled(" + quillet::debug_quoted(c->reason) + ")";
    return "TapDisabled";
}

std::string display(const HoldEvent& e) {
    if (std::holds_alternative<Pressed>(e)) return "pressed";
    if (std::holds_alternative<Released>(e)) return "released";
    if (const auto* c = std::get_if<Cancelled>(&e)) return std::string("cancelled: ") + c->reason;
    return "tap disabled";
}

}  // namespace voice_live
