// Facts about the running process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

bool is_main_thread();

// This process's identifier.
std::uint32_t process_id();

// Whether a process with this identifier exists now (one of another user's counts too). An
// identifier no process can have (0, negative, or beyond the system's range) never exists.
bool process_exists(std::int64_t pid);

// The running executable's absolute path, with the operating system's reason when it cannot be read.
quillet::Result<std::filesystem::path> current_exe();

// Replaces this process's program with `program`, started with `args` after its own path: the
// process keeps its identifier, environment and open standard streams. Returns only when that
// failed, with the operating system's reason.
quillet::Error become_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether standard output is a terminal (false when started from a launcher or a pipe).
bool standard_output_is_terminal();

// Whether `stream` writes to a terminal.
bool is_terminal(std::FILE* stream);

}  // namespace platform
