// Every subcommand handler the entry point can call. Each returns success or an Error, which only
// main prints.
#pragma once

#include "base/error.h"
#include "app/cli/args.h"

namespace transcribe {
quillet::Result<void> run(const cli::TranscribeArgs& args, bool verbose);
}
namespace dictate {
quillet::Result<void> run(const cli::DictateArgs& args, bool verbose);
quillet::Result<void> run_agent(bool verbose);
quillet::Result<void> run_update_check();
}  // namespace dictate
namespace command {
quillet::Result<void> run(const cli::CommandArgs& args);
}
namespace models {
quillet::Result<void> run(const cli::ModelsArgs& args);
}
namespace compat {
quillet::Result<void> run_device_tier();
}
namespace bench::record {
quillet::Result<void> run(const cli::RecordArgs& args);
}
namespace bench::score {
quillet::Result<void> run(const cli::ScoreArgs& args, bool verbose);
}
namespace settings {
quillet::Result<void> open_window();
}
namespace onboarding {
quillet::Result<void> open_onboarding_window();
}
namespace ptt {
quillet::Result<void> run(const cli::PttArgs& args);
}
namespace diagnostics {
quillet::Result<void> run(const cli::DiagnosticsArgs& args);
}

// The error of a subcommand whose handler has not landed yet.
inline quillet::Error not_built(const char* name) {
    return quillet::Error(std::string("`") + name + "` is not built yet");
}
