#include "app/handlers.h"

namespace command {

quillet::Result<void> run(const cli::CommandArgs&) {
    return quillet::fail(not_built("command"));
}

}  // namespace command
