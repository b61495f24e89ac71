// The grammar's slot values in the action layer's own vocabulary.
#pragma once

#include <string>
#include <vector>

#include "act/action_instance.h"
#include "base/error.h"
#include "base/expected.h"
#include "intent/slot_value.h"

namespace command {

// A grammar direction the action layer has no value for.
struct SlotConversionError {
    voice_intent::Direction direction;
    std::string display() const;  // "direction Top has no voice-act equivalent"
};

// Texts and numbers carry over; Up, Down, Left and Right keep their values, Next and Previous map to
// the action layer's own; Top, Bottom and Back fail.
quillet::Expected<voice_act::SlotValue, SlotConversionError> convert_slot(const voice_intent::SlotValue& slot);

// Every slot converted, in order; the first that cannot be is the cause of the returned error.
quillet::Result<std::vector<voice_act::SlotValue>> convert_slots(const std::vector<voice_intent::SlotValue>& slots);

}  // namespace command
