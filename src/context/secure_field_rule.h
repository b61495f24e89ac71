// The secure-field answer one snapshot gives by itself: a password field seen by the accessibility
// interface, or a password prompt on one of a terminal's ttys, is secure; an ordinary focused
// element, or a terminal whose ttys were all read without a prompt, is not; anything else cannot
// be confirmed either way.
#pragma once

#include "context/context_provider.h"
#include "context/context_snapshot.h"

namespace voice_context {

SecureFieldStatus secure_field_status(const ContextSnapshot& snapshot);

}  // namespace voice_context
