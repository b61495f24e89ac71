/*
 * Sends the dry-run report to standard output and flushes it before handing back the result,
 * whether that is success or an error.
 */
#include <iostream>

#include "app/command/dry_run.h"
#include "app/handlers.h"

namespace command {

quillet::Result<void> run(const cli::CommandArgs& args) {
    auto result = dry_run(args, std::cout);
    std::cout.flush();
    return result;
}

}  // namespace command
