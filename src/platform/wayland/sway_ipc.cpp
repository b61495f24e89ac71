/*
 * Asks sway for its layout tree with one request and one reply over a fresh, non-blocking Unix
 * socket. sway_get_tree() fixes a single deadline up front and hands it to send_all() and
 * receive_all(), which wait in wait_for() before each transfer, so the steps share the time rather
 * than each getting the full limit. The reply is read in two parts: a fixed header that is checked
 * first, then as many bytes as it announces. A failed step returns a message, and Socket closes
 * the descriptor on the way out.
 */
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::wayland {
namespace {

constexpr char MAGIC[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t GET_TREE = 4;
// 6 bytes of magic, 4 of length and 4 of type: 14 in all, the same for request and reply.
constexpr std::size_t HEADER_SIZE = sizeof(MAGIC) + 2 * sizeof(std::uint32_t);

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for `events` until the deadline; false when it passed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out afresh each round, so a signal that interrupts poll() does
        // not extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // Also true on a hang-up or socket error; the send() or recv() that follows reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

quillet::Result<void> send_all(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLOUT, deadline)) return quillet::fail("sway did not take the request in time");
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return quillet::fail(std::string("writing to sway's socket: ") + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

quillet::Result<void> receive_all(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline)) return quillet::fail("sway did not answer in time");
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n == 0) return quillet::fail("sway closed its socket before answering");
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return quillet::fail(std::string("reading sway's socket: ") + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

quillet::Result<std::string> sway_get_tree(const std::string& socket_path, std::chrono::milliseconds limit,
                                           std::size_t reply_limit) {
    const auto deadline = Clock::now() + limit;
    sockaddr_un addr{};
    // The path must leave room for a terminating NUL, which the zeroed addr supplies: with a
    // 108-byte sun_path, 107 bytes fit and 108 are refused.
    if (socket_path.empty() || socket_path.size() >= sizeof(addr.sun_path))
        return quillet::fail("sway's socket path is empty or too long");
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
    Socket sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.fd() < 0) return quillet::fail(std::string("creating a socket: ") + std::strerror(errno));
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0 && errno != EINPROGRESS)
        return quillet::fail("connecting to sway at " + socket_path + ": " + std::strerror(errno));

    std::array<char, HEADER_SIZE> header{};
    std::memcpy(header.data(), MAGIC, sizeof(MAGIC));
    const std::uint32_t length = 0;
    std::memcpy(header.data() + sizeof(MAGIC), &length, sizeof(length));
    std::memcpy(header.data() + sizeof(MAGIC) + sizeof(length), &GET_TREE, sizeof(GET_TREE));
    if (auto sent = send_all(sock.fd(), header.data(), header.size(), deadline); !sent) return quillet::fail(sent.error());

    if (auto got = receive_all(sock.fd(), header.data(), header.size(), deadline); !got) return quillet::fail(got.error());
    std::uint32_t size = 0, type = 0;
    // Copied out because the fields are not aligned: the size sits at bytes 6 to 9 and the type at
    // 10 to 13, both in host byte order.
    std::memcpy(&size, header.data() + sizeof(MAGIC), sizeof(size));
    std::memcpy(&type, header.data() + sizeof(MAGIC) + sizeof(size), sizeof(type));
    if (std::memcmp(header.data(), MAGIC, sizeof(MAGIC)) != 0 || type != GET_TREE)
        return quillet::fail("sway's socket answered something other than the tree");
    // Checked before the string is allocated, since the size is the peer's word; a reply of
    // exactly reply_limit bytes still passes.
    if (size > reply_limit)
        return quillet::fail("sway's tree is " + std::to_string(size) + " bytes, more than the " +
                             std::to_string(reply_limit) + " read");
    std::string reply(size, '\0');
    if (auto got = receive_all(sock.fd(), reply.data(), reply.size(), deadline); !got) return quillet::fail(got.error());
    return reply;
}

}  // namespace platform::wayland
