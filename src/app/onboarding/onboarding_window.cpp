#include "app/handlers.h"

namespace onboarding {

quillet::Result<void> open_onboarding_window() {
    return quillet::fail(not_built("onboarding"));
}

}  // namespace onboarding
