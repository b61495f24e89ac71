// Facts about the machine, read from the operating system. Every value that cannot be read is
// absent; reading never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct MachineFacts {
    std::string arch;                          // "x86_64", "aarch64", ...
    std::optional<std::string> chip;           // processor model name
    std::optional<std::string> os_version;     // human-readable OS name and version
    std::optional<uint32_t> performance_cores; // only where the kernel exposes hybrid core types
    std::optional<uint32_t> efficiency_cores;
    std::optional<uint32_t> physical_cores;
    std::optional<uint64_t> memory_bytes;
};

MachineFacts read_machine_facts();

}  // namespace platform
