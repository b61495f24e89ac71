// /proc, /sys and os-release are the Linux sources of the device tier.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/machine_info.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Gives nullopt when the file cannot be opened or holds nothing at all. A file whose first line is
// blank still yields an empty string, so callers that need content must test for that too.
std::optional<std::string> read_first_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::string trim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    // Cannot fail here: the search above already found a character that is not blank.
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Returns the first non-empty value, so the repeated entries of further CPUs are never read. The
// key must match in full and in case: x86 also has a "model" line holding just a number, which is
// passed over.
std::optional<std::string> cpu_model_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = trim(line.substr(0, colon));
        if (key == "model name" || key == "Model") {
            auto v = trim(line.substr(colon + 1));
            if (!v.empty()) return v;
        }
    }
    return std::nullopt;
}

// Physical cores are distinct (package, core) pairs among the online CPUs.
std::optional<uint32_t> physical_core_count() {
    std::set<std::pair<std::string, std::string>> cores;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
        auto name = entry.path().filename().string();
        // Keeps "cpu0" or "cpu12" and skips siblings such as "cpufreq", where a non-digit follows
        // the prefix. The size test drops a bare "cpu", which has no digit for the search to
        // reject.
        if (name.rfind("cpu", 0) != 0 || name.size() < 4 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        auto topo = entry.path() / "topology";
        auto core = read_first_line(topo / "core_id");
        auto pkg = read_first_line(topo / "physical_package_id");
        // Without a readable core id the CPU cannot be told apart from others, so it is not
        // counted; a missing package id merely counts as package 0. Two hardware threads of one
        // core give the same pair, which the set keeps once.
        if (!core) continue;
        cores.emplace(pkg.value_or("0"), *core);
    }
    // Nothing readable means unknown rather than zero cores.
    if (cores.empty()) return std::nullopt;
    return static_cast<uint32_t>(cores.size());
}

// Hybrid processors expose their core types as /sys/devices/cpu_core and /sys/devices/cpu_atom,
// each with a "cpus" range list; count the physical cores behind each list.
std::optional<uint32_t> hybrid_count(const char* device) {
    auto cpus = read_first_line(fs::path("/sys/devices") / device / "cpus");
    if (!cpus || cpus->empty()) return std::nullopt;
    std::set<std::string> cores;
    std::stringstream ss(*cpus);
    std::string range;
    // For "0-3,8" the pieces are "0-3", giving lo 0 and hi 3, and "8", giving 8 for both. If CPUs
    // 0 to 3 carry core ids 0, 0, 1, 1 and CPU 8 carries 4, the result is 3.
    while (std::getline(ss, range, ',')) {
        auto dash = range.find('-');
        unsigned long lo = 0, hi = 0;
        try {
            lo = std::stoul(range.substr(0, dash));
            hi = dash == std::string::npos ? lo : std::stoul(range.substr(dash + 1));
        } catch (...) {
            // One piece that is not a number discards the whole count, since a partial one would
            // look valid.
            return std::nullopt;
        }
        // The cap keeps an absurd upper bound from turning into a huge number of file reads.
        for (unsigned long c = lo; c <= hi && c < 4096; ++c) {
            auto core = read_first_line("/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/core_id");
            // A CPU with no readable core id stands in under its own number.
            cores.insert(core.value_or(std::to_string(c)));
        }
    }
    return static_cast<uint32_t>(cores.size());
}

std::optional<uint64_t> memory_total() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    // Each pass takes a name, a number and a unit, as in "MemTotal: 16384 kB", which returns 16384
    // * 1024 = 16777216 bytes. The loop ends at the first text that does not fit, and sysinfo then
    // answers instead.
    while (in >> key >> kib >> unit) {
        if (key == "MemTotal:") return kib * 1024;
    }
    struct sysinfo si {};
    // totalram counts blocks of mem_unit bytes; widening before the multiplication keeps the
    // product in 64 bits.
    if (sysinfo(&si) == 0) return static_cast<uint64_t>(si.totalram) * si.mem_unit;
    return std::nullopt;
}

std::optional<std::string> os_pretty_name() {
    // The second path is tried when the first is missing or has no non-empty name.
    for (const char* p : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(p);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            // 12 is the length of "PRETTY_NAME=". Quotes are stripped only as a matching pair, and
            // the size test keeps a lone quote character from counting as both ends.
            auto v = line.substr(12);
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            if (!v.empty()) return v;
        }
    }
    return std::nullopt;
}

}  // namespace

// Each fact is gathered on its own, so one unreadable source leaves only its own field empty. On a
// processor without the hybrid device entries both the performance and efficiency counts stay
// empty.
MachineFacts read_machine_facts() {
    MachineFacts f;
    struct utsname u {};
    f.arch = uname(&u) == 0 ? u.machine : "unknown";
    f.chip = cpu_model_name();
    f.os_version = os_pretty_name();
    f.physical_cores = physical_core_count();
    f.performance_cores = hybrid_count("cpu_core");
    f.efficiency_cores = hybrid_count("cpu_atom");
    f.memory_bytes = memory_total();
    return f;
}

}  // namespace platform
