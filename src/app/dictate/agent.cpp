#include "app/handlers.h"

namespace dictate {

quillet::Result<void> run_agent(bool) {
    return quillet::fail(not_built("dictate"));
}

}  // namespace dictate
