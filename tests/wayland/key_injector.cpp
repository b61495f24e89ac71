// The test session's keyboard: one long-lived virtual keyboard with the full default keymap, so
// the seat has a keyboard (sway activates windows only then) and tests can press keys as a user
// would. A process per key would drop held modifiers between calls, so this one stays up and takes
// commands on a unix socket, one per line:
//   press KEYSYM | release KEYSYM | tap KEYSYM      (xkb keysym names: Control_L, v, Return)
// and answers "ok" once the compositor has handled the keys, or "error <why>".
// Prints "ready" on stdout once the socket listens and the keymap is in.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/wayland/virtual_keyboard.h"

namespace {

using platform::wayland::VirtualKeyboard;

std::string run(VirtualKeyboard& keyboard, const std::string& line) {
    auto space = line.find(' ');
    if (space == std::string::npos) return "error expected: press|release|tap KEYSYM";
    std::string verb = line.substr(0, space), name = line.substr(space + 1);
    xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) return "error unknown keysym " + name;
    auto key = keyboard.find(sym);
    if (!key) return "error the keymap has no key for " + name;
    if (verb == "press" || verb == "tap") keyboard.key(key->key, true);
    if (verb == "release" || verb == "tap") keyboard.key(key->key, false);
    if (verb != "press" && verb != "release" && verb != "tap") return "error unknown command " + verb;
    auto done = keyboard.sync();
    return done ? "ok" : "error " + done.error().chain();
}

void serve(VirtualKeyboard& keyboard, int client) {
    std::string pending;
    char buffer[512];
    for (;;) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string answer = run(keyboard, pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (write(client, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
        }
        if (pending.size() > 4096) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
        return 2;
    }
    auto client = platform::wayland::WaylandClient::connect();
    if (!client) {
        std::fprintf(stderr, "key injector: %s\n", client.error().chain().c_str());
        return 1;
    }
    auto keyboard = VirtualKeyboard::create(std::move(*client));
    if (!keyboard) {
        std::fprintf(stderr, "key injector: %s\n", keyboard.error().chain().c_str());
        return 1;
    }
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "key injector: socket path too long\n");
        return 1;
    }
    std::strcpy(address.sun_path, argv[1]);
    unlink(argv[1]);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        std::fprintf(stderr, "key injector: cannot listen on %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0 && errno == EINTR) continue;
        if (connection < 0) {
            std::fprintf(stderr, "key injector: accept failed: %s\n", std::strerror(errno));
            return 1;
        }
        serve(**keyboard, connection);
        close(connection);
    }
}
