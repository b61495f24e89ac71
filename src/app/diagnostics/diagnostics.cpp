#include "app/handlers.h"

namespace diagnostics {

quillet::Result<void> run(const cli::DiagnosticsArgs&) {
    return quillet::fail(not_built("diagnostics"));
}

}  // namespace diagnostics
