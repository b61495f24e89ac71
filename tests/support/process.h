// Runs a program as a user would: given arguments, extra environment and standard input, it
// returns the exit status and everything written to stdout and stderr.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exit_code = -1;    // when the process exited normally
    int term_signal = 0;   // when a signal ended it
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (a nullopt value removes the variable from the child's environment).
    std::map<std::string, std::optional<std::string>> env;
    std::string stdin_text;
    std::optional<std::string> cwd;
    std::chrono::seconds timeout{120};
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

// The built quillet-voice binary (from QUILLET_BINARY, set by CTest).
std::string quillet_binary();
// The source tree (from QUILLET_SOURCE_DIR).
std::string source_dir();

}  // namespace testing_support
