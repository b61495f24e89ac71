/*
 * Hands audio from the recording side to the recogniser side through one buffer guarded by a
 * mutex. The samples from read_ onwards are still waiting; those before it have been taken. A take
 * leaves Recording once, to Released or Cancelled, and later calls to append, release or cancel
 * change nothing. Each change wakes a reader waiting in next.
 */
#include "app/dictate/live_take.h"

#include <algorithm>

namespace dictate {

void LiveTake::append(std::span<const std::int16_t> block) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Recording) return;
        fresh_.insert(fresh_.end(), block.begin(), block.end());
        if (fresh_.size() - read_ > capacity_) {
            // A tenth more than the excess goes at once, so that a recogniser far behind does not
            // make every block of the audio thread move the whole buffer.
            const std::size_t waiting = fresh_.size() - read_;
            // With a capacity of 1000 and 1050 samples waiting, 50 + 100 of the oldest go and 900
            // stay.
            read_ += std::min(waiting, waiting - capacity_ + capacity_ / 10);
            fresh_.erase(fresh_.begin(), fresh_.begin() + static_cast<std::ptrdiff_t>(read_));
            read_ = 0;
        }
        // Dropped samples stay in the count, so the total can exceed what the reader receives.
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
        // Unlike a release, a cancel throws away the audio still waiting.
        fresh_.clear();
        read_ = 0;
    }
    changed_.notify_all();
}

std::uint64_t LiveTake::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

// True from the release on, even while next still reports Recording because audio is left.
bool LiveTake::released() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Released;
}

LiveTake::Update LiveTake::next(std::chrono::milliseconds limit, std::size_t most) {
    std::unique_lock lock(mutex_);
    // An ended take returns at once, and a limit of zero only polls. A timeout is no error: the
    // update then has no samples and the state Recording.
    changed_.wait_for(lock, limit, [&] { return fresh_.size() > read_ || state_ != State::Recording; });
    Update update;
    const std::size_t take = std::min(fresh_.size() - read_, most);
    if (read_ == 0 && take == fresh_.size()) {
        // Taking everything swaps the buffers, which copies no samples and leaves fresh_ empty.
        update.samples.swap(fresh_);
    } else {
        const auto from = fresh_.begin() + static_cast<std::ptrdiff_t>(read_);
        update.samples.assign(from, from + static_cast<std::ptrdiff_t>(take));
        read_ += take;
        if (read_ == fresh_.size()) {
            fresh_.clear();
            read_ = 0;
        } else if (read_ >= fresh_.size() / 2) {
            // Moving what is left now and then keeps the taken audio from piling up in front.
            fresh_.erase(fresh_.begin(), fresh_.begin() + static_cast<std::ptrdiff_t>(read_));
            read_ = 0;
        }
    }
    const bool more = fresh_.size() > read_;
    // The release is held back until the last audio is handed out, so a reader may stop at
    // Released. With 20000 samples left and a most of 16000, the first call reports Recording and
    // the second brings 4000 and Released.
    update.state = more && state_ == State::Released ? State::Recording : state_;
    update.total = total_;
    update.capture = capture_;
    update.released_at = released_at_;
    update.failure = failure_;
    return update;
}

}  // namespace dictate
