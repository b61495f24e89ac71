/*
 * Maps the enums to fixed texts in two parallel sets, one for the command line and settings
 * spelling and one for the debug name.
 */
#include "app/common/choices.h"

namespace common {

// Whatever is not TinyEn yields the base.en text, so a third model would need its own case here
// and in the debug form.
const char* model_arg_value(ModelArg m) { return m == ModelArg::TinyEn ? "tiny.en" : "base.en"; }
const char* model_arg_debug(ModelArg m) { return m == ModelArg::TinyEn ? "TinyEn" : "BaseEn"; }

const char* hold_key_source_value(HoldKeySource s) {
    switch (s) {
        case HoldKeySource::X11: return "x11";
        case HoldKeySource::Ptt: return "ptt";
        case HoldKeySource::Evdev: return "evdev";
        case HoldKeySource::Portal: return "portal";
        // Auto shares the return after the switch, which also covers a value outside the
        // enumerators.
        case HoldKeySource::Auto: break;
    }
    return "auto";
}

const char* hold_key_source_debug(HoldKeySource s) {
    switch (s) {
        case HoldKeySource::X11: return "X11";
        case HoldKeySource::Ptt: return "Ptt";
        case HoldKeySource::Evdev: return "Evdev";
        case HoldKeySource::Portal: return "Portal";
        case HoldKeySource::Auto: break;
    }
    return "Auto";
}

}  // namespace common
