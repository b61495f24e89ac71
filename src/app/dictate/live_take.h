// The audio of an utterance that is still being recorded, on its way from the microphone to the
// recogniser thread, which takes it in pieces while the user speaks. The recorder ends the take:
// released (recognise the rest) or cancelled (throw it away).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dictate/worker_messages.h"

namespace dictate {

class LiveTake {
public:
    // At most `capacity` samples wait for the recogniser; beyond that the oldest are dropped (a
    // tenth of the capacity more at a time), as the sample store drops them, so a recogniser that
    // is busy elsewhere costs no more memory than a plain recording.
    explicit LiveTake(std::size_t capacity) : capacity_(capacity) {}

    enum class State { Recording, Released, Cancelled };

    struct Update {
        std::vector<std::int16_t> samples;  // captured since the last update
        State state = State::Recording;
        std::uint64_t total = 0;           // samples captured in all
        WorkerDuration capture{};          // once released
        std::chrono::steady_clock::time_point released_at{};  // once released
        std::optional<std::string> failure;  // once released: the recording itself failed
    };

    // From the audio thread.
    void append(std::span<const std::int16_t> block);
    // From the recorder. The release is dated here: the time left at the release counts from now,
    // whatever the recogniser is busy with.
    void release(WorkerDuration capture, std::optional<std::string> failure);
    void cancel();
    std::uint64_t total() const;
    bool released() const;

    // From the recogniser: waits at most `limit` for new audio or the end of the take, then takes
    // what has come, at most `most` samples of it, so that a recogniser far behind never holds
    // much more than the pieces it works on. The end of a released take is reported with its last
    // samples (until then the state says Recording); a cancel at once.
    Update next(std::chrono::milliseconds limit, std::size_t most = std::numeric_limits<std::size_t>::max());

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The audio not taken yet: fresh_ from read_ on.
    std::vector<std::int16_t> fresh_;
    std::size_t read_ = 0;
    State state_ = State::Recording;
    std::uint64_t total_ = 0;
    WorkerDuration capture_{};
    std::chrono::steady_clock::time_point released_at_{};
    std::optional<std::string> failure_;
};

}  // namespace dictate
