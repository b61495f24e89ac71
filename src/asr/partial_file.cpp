/*
 * Finds temporary files left in a folder for the given models and deletes those judged stale.
 * sweep_partials matches entries by model name and suffix, writer_pid reads the process id from
 * the text between, and the file's age and that process's existence settle the verdict. A file
 * that could not be deleted is still reported, as stale but not removed.
 */
#include "asr/partial_file.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

#include "platform/process.h"

namespace voice_asr_whisper {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view SUFFIX = platform::PARTIAL_SUFFIX;

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "...<pid>.<tag>" -> pid; anything else -> nullopt. Only the last two parts count, so the
// temporary file of a "<model>.verified" record is read the same way.
std::optional<std::int64_t> writer_pid(const std::string& middle) {
    // Read from the right: in "verified.123.ab" the last dot is at 12 and the one before at 8, so
    // the digits are 9 to 11 and the pid is 123.
    const auto tag_dot = middle.rfind('.');
    if (tag_dot == std::string::npos || tag_dot == 0 || tag_dot + 1 >= middle.size()) return std::nullopt;
    const auto pid_dot = middle.rfind('.', tag_dot - 1);
    const std::size_t begin = pid_dot == std::string::npos ? 0 : pid_dot + 1;
    // Two dots in a row leave no digits between them.
    if (begin >= tag_dot) return std::nullopt;
    std::int64_t pid = 0;
    const auto r = std::from_chars(middle.data() + begin, middle.data() + tag_dot, pid);
    // The number must run right up to the tag's dot, so "12x" is rejected, as are overflow, zero
    // and negative values.
    if (r.ec != std::errc() || r.ptr != middle.data() + tag_dot || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<FoundPartial> sweep_partials(const fs::path& dir, const std::vector<std::string>& file_names,
                                         std::chrono::seconds max_age) {
    std::vector<FoundPartial> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return found;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!ends_with(name, SUFFIX)) continue;
        for (const auto& file : file_names) {
            if (name.rfind(file + ".", 0) != 0) continue;
            FoundPartial p;
            p.path = entry.path();
            const std::string middle = name.substr(file.size() + 1, name.size() - file.size() - 1 - SUFFIX.size());
            p.pid = writer_pid(middle);
            std::error_code time_ec;
            const auto mtime = fs::last_write_time(p.path, time_ec);
            // A time that cannot be read does not make the file old; the process check then
            // decides.
            const bool old = !time_ec && now - mtime > max_age;
            // The missing pid is tested first, which keeps the dereference valid. Age counts even
            // while the process exists, because the system may have given the same id to another
            // program.
            p.stale = !p.pid || old || !platform::process_exists(*p.pid);
            if (p.stale) {
                std::error_code rm_ec;
                p.removed = fs::remove(p.path, rm_ec) && !rm_ec;
            }
            found.push_back(std::move(p));
            // One entry is reported once, even if several model names are prefixes of its name.
            break;
        }
    }
    // Directory iteration has no defined order.
    std::sort(found.begin(), found.end(), [](const FoundPartial& a, const FoundPartial& b) { return a.path < b.path; });
    return found;
}

}  // namespace voice_asr_whisper
