#include "app/handlers.h"

namespace bench::score {

quillet::Result<void> run(const cli::ScoreArgs&, bool) {
    return quillet::fail(not_built("bench score"));
}

}  // namespace bench::score
