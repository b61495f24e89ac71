/*
 * Finds the memory mapping that holds an address by scanning the process's own map list, and asks
 * the kernel to back a range with large pages. The two are independent: the first only reads, the
 * second only gives advice and reports nothing back.
 */
#include "platform/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace platform {
namespace {

// One line of /proc/self/maps: "begin-end perms offset dev inode [path]".
struct MapsLine {
    // The views point into the line that was parsed, so they are valid only until the caller reads
    // the next one.
    std::uintptr_t begin = 0, end = 0;
    std::string_view perms, path;
};

std::optional<MapsLine> parse_maps_line(std::string_view line) {
    // Fields are separated by runs of spaces; the sixth, the path, runs to the end of the line.
    std::string_view fields[5];
    std::size_t pos = 0;
    for (auto& field : fields) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        // Without a further space find gives npos, which min turns into the end of the line.
        const std::size_t field_end = std::min(line.find(' ', pos), line.size());
        field = line.substr(pos, field_end - pos);
        pos = field_end;
    }
    MapsLine m;
    const std::string_view range = fields[0];
    const char* last = range.data() + range.size();
    auto r = std::from_chars(range.data(), last, m.begin, 16);
    // Parsing stops at the first character that is not a hex digit, which must be the dash; the
    // second number must then use up the rest of the field.
    if (r.ec != std::errc() || r.ptr == last || *r.ptr != '-') return std::nullopt;
    r = std::from_chars(r.ptr + 1, last, m.end, 16);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    m.perms = fields[1];
    const std::size_t path_start = line.find_first_not_of(' ', pos);
    if (path_start != std::string_view::npos) m.path = line.substr(path_start);
    return m;
}

}  // namespace

std::optional<Mapping> mapping_at(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        auto m = parse_maps_line(line);
        // The end address is exclusive, so an address equal to it belongs to the next mapping, if
        // any.
        if (!m || a < m->begin || a >= m->end) continue;
        // Readable, writable, private and without a path. Named regions such as "[heap]" do not
        // count, as their path is not empty.
        const bool own_anonymous = m->perms.size() == 4 && m->perms[0] == 'r' && m->perms[1] == 'w' &&
                                   m->perms[3] == 'p' && m->path.empty();
        return Mapping{{m->begin, m->end}, own_anonymous};
    }
    return std::nullopt;
}

void prefer_large_pages(AddressRange range) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || range.end <= range.begin) return;
    const auto page_size = static_cast<std::uintptr_t>(page);
    // madvise needs a page-aligned start, so the range shrinks inward to whole pages and
    // neighbouring memory is left alone. With 4096-byte pages, 5000 to 20000 becomes 8192 to
    // 16384, while 5000 to 8000 holds no whole page and returns below.
    const std::uintptr_t first = (range.begin + page_size - 1) / page_size * page_size;
    const std::uintptr_t last = range.end / page_size * page_size;
    if (last <= first) return;
    // The answer is not needed: EINVAL where transparent large pages are not built in.
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
