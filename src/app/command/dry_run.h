// The Command Mode spine run on one typed utterance, printing what every stage decided and never
// acting on anything.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "act/actionable_target.h"
#include "app/cli/args.h"
#include "base/error.h"

namespace command {

// Each occurrence of a list option split at commas already; pieces trimmed, empty ones dropped.
std::vector<std::string> clean_list(const std::vector<std::string>& pieces);

// Apps, then labels (as buttons), then shortcuts, with ids "app-{i}", "el-{i}", "sc-{i}".
voice_act::ActionableMap build_actionable_map(const std::vector<std::string>& apps,
                                              const std::vector<std::string>& labels,
                                              const std::vector<std::string>& shortcuts);

// Writes the report to `out`. A rejected utterance is a report, not an error.
quillet::Result<void> dry_run(const cli::CommandArgs& args, std::ostream& out);

}  // namespace command
