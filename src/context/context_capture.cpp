#include "context/context_provider.h"
#include "context/secure_field_rule.h"

namespace voice_context {

FocusNow focus_now_from(const ContextSnapshot& snapshot) {
    FocusNow now;
    now.status = secure_field_status(snapshot);
    if (snapshot.app_name) now.kind = snapshot.app_kind;
    now.app_name = snapshot.app_name;
    now.app_id = snapshot.app_id;
    now.app_instance = snapshot.app_instance;
    now.pid = snapshot.pid;
    return now;
}

SecureFieldStatus ContextCapture::wait_secure_field_status() && {
    if (!pending) return secure_field_status(cached);
    // The refresh is bounded by the provider's read timeout, so this wait is too.
    if (auto fresh = pending->receive()) {
        if (const SecureFieldStatus status = secure_field_status(*fresh); status != SecureFieldStatus::Unknown) {
            return status;
        }
    }
    // An old snapshot may still confirm a password field, but it cannot vouch that the field the
    // user is in now is safe.
    if (secure_field_status(cached) == SecureFieldStatus::Secure) return SecureFieldStatus::Secure;
    return SecureFieldStatus::Unknown;
}

}  // namespace voice_context
