#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

bool is_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

quillet::Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return quillet::fail(quillet::Error("reading /proc/self/exe").caused_by(ec.message()));
    return p;
}

}  // namespace platform
