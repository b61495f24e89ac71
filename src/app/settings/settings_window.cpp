#include "app/handlers.h"

namespace settings {

quillet::Result<void> open_window() {
    return quillet::fail(not_built("settings"));
}

}  // namespace settings
