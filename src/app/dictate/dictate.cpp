#include "app/handlers.h"

namespace dictate {

quillet::Result<void> run(const cli::DictateArgs&, bool) {
    return quillet::fail(not_built("dictate"));
}

}  // namespace dictate
