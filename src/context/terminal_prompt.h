// Whether a terminal window is asking for a password, from the modes of the ttys its programs run
// on. A program reading a password turns echo off and keeps line-by-line input; an interactive
// shell or a full-screen program turns off line-by-line input as well, and an ordinary command
// keeps echo on. So "echo off, line input on" on any of the terminal's ttys is taken as a prompt.
#pragma once

#include "context/context_snapshot.h"
#include "platform/terminal_ttys.h"

namespace voice_context {

// Echo off while input is still delivered a line at a time.
bool is_password_prompt(const platform::TtyMode& mode);

// The answer one read of a terminal's ttys gives. Password as soon as any tty is at a prompt,
// whatever else was missed. None only when the search was complete, found at least one tty and
// read every tty it found: a tty that was missed or could not be read might be the one asking.
// Unread otherwise.
TerminalPrompt terminal_prompt_from(const platform::TerminalTtysRead& read);

// Reads the ttys of the snapshot's application when it is a terminal with a process id; Unread
// without reading anything otherwise.
TerminalPrompt read_terminal_prompt(const ContextSnapshot& snapshot, platform::TerminalTtys& ttys);

}  // namespace voice_context
