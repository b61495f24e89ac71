#include "app/handlers.h"

namespace transcribe {

quillet::Result<void> run(const cli::TranscribeArgs&, bool) {
    return quillet::fail(not_built("transcribe"));
}

}  // namespace transcribe
