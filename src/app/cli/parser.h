// The command-line grammar: eleven subcommands, the global --verbose flag, help and version.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/args.h"
#include "app/common/app_version.h"

namespace cli {

inline constexpr const char* COMMAND_NAME = "quillet-voice";
inline constexpr const char* VERSION = common::APP_VERSION;

// The parser either yields a command line or has already printed what it had to say (help,
// version or a usage error) and names the exit status.
struct ParseExit {
    int status;  // 0 for help/version, 2 for usage errors
};
using ParseOutcome = std::variant<Cli, ParseExit>;

// `args` excludes the program name.
ParseOutcome parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
