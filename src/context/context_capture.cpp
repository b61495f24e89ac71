#include "context/context_provider.h"

namespace voice_context {

namespace {

SecureFieldStatus from_element(const ActionableElement& e) {
    return e.secure ? SecureFieldStatus::Secure : SecureFieldStatus::NotSecure;
}

}  // namespace

SecureFieldStatus secure_field_status(const ContextSnapshot& snapshot) {
    return snapshot.focused ? from_element(*snapshot.focused) : SecureFieldStatus::Unknown;
}

FocusNow focus_now_from(const ContextSnapshot& snapshot) {
    FocusNow now;
    now.status = secure_field_status(snapshot);
    if (snapshot.app_name) now.kind = snapshot.app_kind;
    now.app_name = snapshot.app_name;
    now.app_id = snapshot.app_id;
    now.pid = snapshot.pid;
    return now;
}

SecureFieldStatus ContextCapture::wait_secure_field_status() && {
    if (!pending) return secure_field_status(cached);
    // The refresh is bounded by the provider's read timeout, so this wait is too.
    if (auto fresh = pending->receive(); fresh && fresh->focused) return from_element(*fresh->focused);
    // An old snapshot may still confirm a password field, but it cannot vouch that the field the
    // user is in now is safe.
    if (cached.focused && cached.focused->secure) return SecureFieldStatus::Secure;
    return SecureFieldStatus::Unknown;
}

}  // namespace voice_context
