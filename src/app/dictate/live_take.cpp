#include "app/dictate/live_take.h"

#include <algorithm>

namespace dictate {

void LiveTake::append(std::span<const std::int16_t> block) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Recording) return;
        fresh_.insert(fresh_.end(), block.begin(), block.end());
        if (fresh_.size() > capacity_) {
            // A tenth more than the excess goes at once, so that a recogniser far behind does not
            // make every block of the audio thread move the whole buffer.
            const std::size_t drop = std::min(fresh_.size(), fresh_.size() - capacity_ + capacity_ / 10);
            fresh_.erase(fresh_.begin(), fresh_.begin() + static_cast<std::ptrdiff_t>(drop));
        }
        total_ += block.size();
    }
    changed_.notify_all();
}

void LiveTake::release(WorkerDuration capture, std::optional<std::string> failure) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Recording) return;
        state_ = State::Released;
        released_at_ = std::chrono::steady_clock::now();
        capture_ = capture;
        failure_ = std::move(failure);
    }
    changed_.notify_all();
}

void LiveTake::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Recording) return;
        state_ = State::Cancelled;
        fresh_.clear();
    }
    changed_.notify_all();
}

std::uint64_t LiveTake::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

bool LiveTake::released() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Released;
}

LiveTake::Update LiveTake::next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !fresh_.empty() || state_ != State::Recording; });
    Update update;
    update.samples.swap(fresh_);
    update.state = state_;
    update.total = total_;
    update.capture = capture_;
    update.released_at = released_at_;
    update.failure = failure_;
    return update;
}

}  // namespace dictate
