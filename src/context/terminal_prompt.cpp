/*
 * Turns tty modes into a prompt answer, reading the ttys only for a terminal with a known process.
 */
#include "context/terminal_prompt.h"

#include <algorithm>

namespace voice_context {

bool is_password_prompt(const platform::TtyMode& mode) { return !mode.echo && mode.canonical; }

TerminalPrompt terminal_prompt_from(const platform::TerminalTtysRead& read) {
    if (std::any_of(read.ttys.begin(), read.ttys.end(), is_password_prompt)) return TerminalPrompt::Password;
    const bool all_seen = read.failure.empty() && read.complete && read.unreadable.empty();
    // The check for an empty list matters: any_of finds nothing there, and a complete search
    // without ttys would otherwise pass as None.
    return all_seen && !read.ttys.empty() ? TerminalPrompt::None : TerminalPrompt::Unread;
}

TerminalPrompt read_terminal_prompt(const ContextSnapshot& snapshot, platform::TerminalTtys& ttys) {
    if (!snapshot.app_name || snapshot.app_kind != AppKind::Terminal || !snapshot.pid) return TerminalPrompt::Unread;
    return terminal_prompt_from(ttys.read(*snapshot.pid));
}

}  // namespace voice_context
