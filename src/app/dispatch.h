// Parses the command line, runs the startup gate where it applies, records the active subsystem,
// calls exactly one handler and prints its error. Returns the process exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace dispatch {

int run_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dispatch
