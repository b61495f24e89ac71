#include "platform/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr int SLOTS = 16;
constexpr int SIGNALS[] = {SIGINT, SIGTERM};

enum SlotState : int { FREE, FILLING, READY };

struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX];
};

Slot slots[SLOTS];

std::mutex install_mutex;
int registered = 0;          // guarded by install_mutex
bool installed[2] = {};      // per entry of SIGNALS, guarded by install_mutex
struct sigaction previous[2];  // written before our handler is installed, read by it

int signal_index(int sig) { return sig == SIGINT ? 0 : 1; }

void on_interrupt(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    for (auto& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == READY) ::unlink(slot.path);
    const struct sigaction& before = previous[signal_index(sig)];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        // End the way the signal would have ended us: restore the default and let it arrive again
        // once this handler returns and the signal is unblocked.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
    errno = saved_errno;
}

void install() {
    for (int i = 0; i < 2; ++i) {
        struct sigaction current {};
        if (::sigaction(SIGNALS[i], nullptr, &current) != 0) continue;
        // A signal the process ignores (started under nohup, say) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        previous[i] = current;
        struct sigaction ours {};
        ours.sa_sigaction = &on_interrupt;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        installed[i] = ::sigaction(SIGNALS[i], &ours, nullptr) == 0;
    }
}

void uninstall() {
    for (int i = 0; i < 2; ++i) {
        if (!installed[i]) continue;
        installed[i] = false;
        struct sigaction current {};
        // Someone who installed a handler after us keeps it.
        if (::sigaction(SIGNALS[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &on_interrupt)
            ::sigaction(SIGNALS[i], &previous[i], nullptr);
    }
}

}  // namespace

int register_interrupt_cleanup(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() + 1 > PATH_MAX) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, FILLING, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].state.store(READY, std::memory_order_release);
        std::lock_guard lock(install_mutex);
        if (registered++ == 0) install();
        return i;
    }
    return -1;
}

void unregister_interrupt_cleanup(int slot) {
    if (slot < 0 || slot >= SLOTS) return;
    slots[slot].state.store(FREE, std::memory_order_release);
    std::lock_guard lock(install_mutex);
    if (--registered == 0) uninstall();
}

}  // namespace platform
