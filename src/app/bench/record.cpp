#include "app/handlers.h"

namespace bench::record {

quillet::Result<void> run(const cli::RecordArgs&) {
    return quillet::fail(not_built("bench record"));
}

}  // namespace bench::record
