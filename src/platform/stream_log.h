// The file the desktop agent's standard output and standard error go to when no terminal shows
// them. It holds what the agent reports (never a transcript's words, but window names, errors and
// settings), so it is readable by the user alone; and since the agent may run for weeks, it is
// kept under a size cap by moving a full file to "<name>.1", replacing the one there, so that at
// most about twice the cap is ever kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

inline constexpr std::uintmax_t STREAM_LOG_CAP_BYTES = 1024 * 1024;
// How often a long-running caller's check() looks at the size: a log grows by a few lines a
// minute at most, so this keeps it near the cap at the cost of one fstat a minute.
inline constexpr std::chrono::seconds STREAM_LOG_CHECK_INTERVAL{60};

class StreamLog {
public:
    // Opens `path` for appending (created with mode 0600; an existing file's mode is tightened to
    // 0600), first moving it to "<path>.1" when it already holds `cap` bytes or more, and points
    // `fds` at it (standard output and standard error unless given). nullopt, with the streams
    // unchanged, when the file cannot be opened.
    static std::optional<StreamLog> redirect(const std::filesystem::path& path,
                                             std::uintmax_t cap = STREAM_LOG_CAP_BYTES,
                                             std::vector<int> fds = {1, 2});

    // When the file the streams write to holds `cap` bytes or more: moves it to "<path>.1" and
    // points the streams at a new, empty file. True when it did.
    bool rotate_if_full();

    // rotate_if_full, at most once per STREAM_LOG_CHECK_INTERVAL of `now`: cheap enough for a loop
    // that runs sixty times a second.
    void check(std::chrono::steady_clock::time_point now);

    const std::filesystem::path& path() const { return path_; }

private:
    StreamLog(std::filesystem::path path, std::uintmax_t cap, std::vector<int> fds)
        : path_(std::move(path)), cap_(cap), fds_(std::move(fds)) {}

    std::filesystem::path path_;
    std::uintmax_t cap_;
    std::vector<int> fds_;
    std::optional<std::chrono::steady_clock::time_point> last_check_;
};

}  // namespace platform
