// An unbounded multi-producer queue shared by the worker, the hold-key source, the menu and the
// update threads. The main loop drains it without blocking; workers block on receive. Closing it
// (or dropping every sender, by calling close) wakes blocked receivers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet {

template <class T>
class Channel {
public:
    // False when the channel is closed (the message is dropped).
    bool send(T value) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return false;
            items_.push_back(std::move(value));
        }
        cv_.notify_one();
        if (wake_) wake_();
        return true;
    }

    // Runs on the sender's thread after every message sent, for a receiver that waits on
    // something else (a main loop) rather than on the channel. Set before any sender starts.
    void wake_with(std::function<void()> wake) { wake_ = std::move(wake); }

    std::optional<T> try_receive() {
        std::lock_guard lock(mu_);
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }

    std::vector<T> drain() {
        std::lock_guard lock(mu_);
        std::vector<T> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }

    // Blocks until a message arrives; nullopt once the channel is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }

    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }

    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }

    // Whether nothing waits to be received (a glance: a sender may add something at once).
    bool empty() const {
        std::lock_guard lock(mu_);
        return items_.empty();
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool closed_ = false;
    std::function<void()> wake_;
};

}  // namespace quillet
