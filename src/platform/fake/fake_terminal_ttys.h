// A scripted terminal tty reader for tests: answers what the test set and records which process
// ids it was asked about.
#pragma once

#include <mutex>
#include <vector>

#include "platform/terminal_ttys.h"

namespace platform {

class FakeTerminalTtys final : public TerminalTtys {
public:
    void set_answer(TerminalTtysRead read) {
        std::lock_guard lock(mu_);
        answer_ = std::move(read);
    }

    std::vector<std::int64_t> asked_pids() const {
        std::lock_guard lock(mu_);
        return pids_;
    }

    TerminalTtysRead read(std::int64_t pid) override {
        std::lock_guard lock(mu_);
        pids_.push_back(pid);
        return answer_;
    }

private:
    mutable std::mutex mu_;
    TerminalTtysRead answer_{{}, {}, true, "no answer scripted"};
    std::vector<std::int64_t> pids_;
};

}  // namespace platform
