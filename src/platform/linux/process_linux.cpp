#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

bool is_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

std::optional<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

}  // namespace platform
