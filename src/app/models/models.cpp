#include "app/handlers.h"

namespace models {

quillet::Result<void> run(const cli::ModelsArgs&) {
    return quillet::fail(not_built("models"));
}

}  // namespace models
