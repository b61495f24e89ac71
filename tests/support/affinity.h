// Restricting the calling thread to some of the processors it may use, for the length of a test.
#pragma once

#include <sched.h>

namespace testing_support {

class ScopedAffinity {
public:
    // The first `count` processors of the thread's present mask (all of them when it has fewer).
    explicit ScopedAffinity(int count) {
        CPU_ZERO(&old_);
        ok_ = ::sched_getaffinity(0, sizeof old_, &old_) == 0;
        if (!ok_) return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
            if (!CPU_ISSET(cpu, &old_)) continue;
            CPU_SET(cpu, &fewer);
            ++kept;
        }
        ok_ = ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~ScopedAffinity() { ::sched_setaffinity(0, sizeof old_, &old_); }
    ScopedAffinity(const ScopedAffinity&) = delete;
    ScopedAffinity& operator=(const ScopedAffinity&) = delete;

    bool ok() const { return ok_; }
    // How many processors the thread had before.
    int before() const { return CPU_COUNT(&old_); }

private:
    cpu_set_t old_;
    bool ok_ = false;
};

}  // namespace testing_support
