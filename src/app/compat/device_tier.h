// What this machine is, for the device-tier command, crash reports and diagnostics bundles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace compat {

struct DeviceTier {
    std::optional<uint64_t> memory_bytes;
    std::string arch;  // "x86_64", "aarch64", ...
    std::optional<std::string> chip;
    std::optional<std::string> os_version;  // the OS's own name and version ("Debian GNU/Linux 12 (bookworm)")
    std::optional<uint32_t> performance_cores;
    std::optional<uint32_t> efficiency_cores;
    std::optional<uint32_t> physical_cores;
    bool arch_supported = false;
    bool gpu = false;  // whether the whisper.cpp build has a GPU back end

    static DeviceTier detect();
    // Six lines, each ending with a line feed.
    std::string render() const;
};

}  // namespace compat
