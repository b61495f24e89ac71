#include "app/handlers.h"

namespace dictate {

quillet::Result<void> run_update_check() {
    return quillet::fail(not_built("update-check"));
}

}  // namespace dictate
