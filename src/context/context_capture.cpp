#include "context/context_provider.h"

namespace voice_context {

namespace {

SecureFieldStatus from_element(const ActionableElement& e) {
    return e.secure ? SecureFieldStatus::Secure : SecureFieldStatus::NotSecure;
}

}  // namespace

SecureFieldStatus ContextCapture::wait_secure_field_status() && {
    if (!pending) return cached.focused ? from_element(*cached.focused) : SecureFieldStatus::Unknown;
    // The refresh is bounded by the provider's read timeout, so this wait is too.
    if (auto fresh = pending->receive(); fresh && fresh->focused) return from_element(*fresh->focused);
    // An old snapshot may still confirm a password field, but it cannot vouch that the field the
    // user is in now is safe.
    if (cached.focused && cached.focused->secure) return SecureFieldStatus::Secure;
    return SecureFieldStatus::Unknown;
}

}  // namespace voice_context
