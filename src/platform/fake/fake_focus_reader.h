// A scripted focus reader for tests: answers what the test set, records which threads read, and
// can hold a read back (a hook runs at the start of every read) to act like a stuck application.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/focus_reader.h"

namespace platform {

class FakeFocusReader final : public FocusReader {
public:
    void set_frontmost(FrontmostRead read) {
        std::lock_guard lock(mu_);
        frontmost_ = std::move(read);
    }
    void set_focused(FocusedElementRead read) {
        std::lock_guard lock(mu_);
        focused_ = std::move(read);
    }
    // Runs at the start of every read_frontmost, outside the fake's lock (it may block).
    void set_on_read(std::function<void()> hook) {
        std::lock_guard lock(mu_);
        on_read_ = std::move(hook);
    }

    std::vector<std::thread::id> reader_threads() const {
        std::lock_guard lock(mu_);
        return threads_;
    }
    std::vector<std::optional<std::int64_t>> asked_pids() const {
        std::lock_guard lock(mu_);
        return pids_;
    }

    FrontmostRead read_frontmost() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mu_);
            threads_.push_back(std::this_thread::get_id());
            hook = on_read_;
        }
        if (hook) hook();
        std::lock_guard lock(mu_);
        return frontmost_;
    }

    FocusedElementRead read_focused_element(std::optional<std::int64_t> pid) override {
        std::lock_guard lock(mu_);
        pids_.push_back(pid);
        return focused_;
    }

private:
    mutable std::mutex mu_;
    FrontmostRead frontmost_;
    FocusedElementRead focused_;
    std::function<void()> on_read_;
    std::vector<std::thread::id> threads_;
    std::vector<std::optional<std::int64_t>> pids_;
};

}  // namespace platform
