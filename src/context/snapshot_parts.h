// The pieces a snapshot is built from, shared by the timed read and the focus followed by events:
// the application part from what its window says, and the focused element part.
#pragma once

#include <string>

#include "context/context_snapshot.h"
#include "platform/focus_reader.h"

namespace voice_context {

// The note of a snapshot that holds the focused element, and the message for no focused element,
// naming the accessibility interface that was asked.
std::string focused_only_note(platform::AccessibilityApi api);
std::string no_focused_element_message(platform::AccessibilityApi api);

// A snapshot naming the application (its name, kind, identifier and process) and nothing else.
ContextSnapshot application_snapshot(const platform::FrontmostApp& app);

// Makes `element` the snapshot's focused element.
void set_focused_element(ContextSnapshot& s, const platform::RawElement& element);

}  // namespace voice_context
