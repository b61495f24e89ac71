#include "context/secure_field_rule.h"

namespace voice_context {

SecureFieldStatus secure_field_status(const ContextSnapshot& snapshot) {
    // Either source saying "password" wins: a terminal that speaks AT-SPI shows its whole screen
    // as one ordinary element even while sudo is asking.
    if (snapshot.focused && snapshot.focused->secure) return SecureFieldStatus::Secure;
    if (snapshot.terminal_prompt == TerminalPrompt::Password) return SecureFieldStatus::Secure;
    if (snapshot.focused || snapshot.terminal_prompt == TerminalPrompt::None) return SecureFieldStatus::NotSecure;
    return SecureFieldStatus::Unknown;
}

}  // namespace voice_context
