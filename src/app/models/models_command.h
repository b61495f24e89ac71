// The `models` command over a given cache and output streams, so tests can drive it with a
// manager whose catalogue describes small local files.
#pragma once

#include <ostream>

#include "app/cli/args.h"
#include "asr/model_manager.h"
#include "base/error.h"

namespace models {

quillet::Result<void> run_with(const cli::ModelsArgs& args, const voice_asr_whisper::ModelManager& manager,
                               std::ostream& out, std::ostream& err);

}  // namespace models
