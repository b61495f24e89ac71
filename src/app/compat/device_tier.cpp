/*
 * Copies the platform's machine facts into a DeviceTier, adds two judgements of its own (supported
 * architecture and GPU) and renders the result as labelled lines. run_device_tier joins detect and
 * render and prints the text. A missing optional fact is shown as unknown or, for the split of
 * core kinds, left out.
 */
#include "app/compat/device_tier.h"

#include <cstdio>

#include "app/handlers.h"
#include "platform/machine_info.h"

namespace compat {

DeviceTier DeviceTier::detect() {
    auto f = platform::read_machine_facts();
    DeviceTier t;
    t.memory_bytes = f.memory_bytes;
    t.arch = f.arch;
    t.chip = f.chip;
    t.os_version = f.os_version;
    t.performance_cores = f.performance_cores;
    t.efficiency_cores = f.efficiency_cores;
    t.physical_cores = f.physical_cores;
    // The match is on exact spelling, so "arm64" would be shown as not supported.
    t.arch_supported = f.arch == "x86_64" || f.arch == "aarch64";
    t.gpu = false;  // whisper.cpp is built with its CPU back end only
    return t;
}

std::string DeviceTier::render() const {
    std::string out;
    out += "architecture     : " + arch + (arch_supported ? " (supported)" : " (NOT SUPPORTED)") + "\n";
    out += "chip             : " + chip.value_or("unknown") + "\n";
    out += "cores            : ";
    out += physical_cores ? std::to_string(*physical_cores) + " total" : "unknown";
    // Both counts are needed: 8 physical cores with 6 and 2 read "8 total (6 performance + 2
    // efficiency)", and with either one absent the bracket is dropped.
    if (performance_cores && efficiency_cores)
        out += " (" + std::to_string(*performance_cores) + " performance + " + std::to_string(*efficiency_cores) +
               " efficiency)";
    out += "\n";
    out += "memory           : ";
    if (memory_bytes) {
        char buf[64];
        // Divides by 1024 three times, so 17179869184 bytes print as 16.0 GB.
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(*memory_bytes) / (1024.0 * 1024.0 * 1024.0));
        out += buf;
    } else {
        out += "unknown";
    }
    out += "\n";
    out += "OS               : " + os_version.value_or("unknown") + "\n";
    out += std::string("GPU (whisper)    : ") + (gpu ? "available" : "not available (CPU-only whisper.cpp)") + "\n";
    return out;
}

quillet::Result<void> run_device_tier() {
    // fputs adds no line feed of its own; the rendered text already ends with one.
    std::fputs(DeviceTier::detect().render().c_str(), stdout);
    return {};
}

}  // namespace compat
