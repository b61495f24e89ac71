/*
 * Turns the two enums into fixed text and builds the snapshot that stands in before a first read.
 */
#include "context/context_snapshot.h"

namespace voice_context {

std::string_view app_kind_name(AppKind kind) {
    switch (kind) {
        case AppKind::Ai: return "Ai";
        case AppKind::Code: return "Code";
        case AppKind::Terminal: return "Terminal";
        case AppKind::Browser: return "Browser";
        case AppKind::Chat: return "Chat";
        case AppKind::Document: return "Document";
        case AppKind::Other: return "Other";
    }
    // Reached only by a value outside the enumerators, such as a cast 9.
    return "Other";
}

std::string_view terminal_prompt_name(TerminalPrompt prompt) {
    switch (prompt) {
        case TerminalPrompt::Unread: return "Unread";
        case TerminalPrompt::None: return "None";
        case TerminalPrompt::Password: return "Password";
    }
    return "Unread";
}

ContextSnapshot initial_snapshot() {
    ContextSnapshot s;
    // Must be set: a default Coverage holds its first alternative, Complete, which would claim a
    // finished read.
    s.coverage.value = Coverage::Unavailable{UnavailableReason{UnavailableReason::Message{"not yet captured"}}};
    return s;
}

}  // namespace voice_context
