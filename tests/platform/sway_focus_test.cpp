// What sway says about its focused window: the tree's focused view, read over a socket within a
// time limit and a size cap; and a process's executable name from /proc.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_tree.h"
#include "platform/wayland/wayland_app_identity.h"

namespace {

using platform::wayland::focused_window_in_sway_tree;

// Trimmed from `swaymsg -t get_tree` of sway 1.7: an output, a workspace, two views.
std::string tree(const std::string& focused_view) {
    // Exactly one node is marked focused: "foot", "xterm" or "floating" selects that view, and an
    // empty string selects the workspace itself. The floating view sits in the workspace's
    // floating_nodes, not in nodes, so finding it needs a search of both lists.
    return R"({"id":1,"type":"root","focused":false,"nodes":[{"id":3,"type":"output","name":"HEADLESS-1",
      "focused":false,"nodes":[{"id":4,"type":"workspace","name":"1","focused":)" +
           std::string(focused_view.empty() ? "true" : "false") + R"(,"nodes":[
        {"id":5,"type":"con","name":"~","app_id":"foot","pid":4242,"focused":)" +
           (focused_view == "foot" ? "true" : "false") + R"(,"nodes":[]},
        {"id":6,"type":"con","name":"xterm","app_id":null,"pid":4343,"focused":)" +
           (focused_view == "xterm" ? "true" : "false") + R"(,"window_properties":{"class":"XTerm","instance":"xterm"},"nodes":[]}],
      "floating_nodes":[{"id":7,"type":"floating_con","name":"Entry","app_id":"Quillet-window","pid":4444,"focused":)" +
           (focused_view == "floating" ? "true" : "false") + R"(,"nodes":[]}]}]}]})";
}

TEST(SwayTree, TheFocusedViewAndNothingElse) {
    auto foot = focused_window_in_sway_tree(tree("foot"));
    ASSERT_TRUE(foot);
    EXPECT_EQ(foot->app_id, "foot");
    EXPECT_EQ(foot->name, "~");
    EXPECT_EQ(foot->pid, 4242);
    // A native Wayland view has an app_id and no window_properties, so the class stays unset.
    EXPECT_FALSE(foot->app_class);

    auto xterm = focused_window_in_sway_tree(tree("xterm"));
    ASSERT_TRUE(xterm);
    // The JSON null must come out as no app_id at all, not as an empty string; an X11 window is
    // identified by its class and instance instead.
    EXPECT_FALSE(xterm->app_id);
    EXPECT_EQ(xterm->app_class, "XTerm");
    EXPECT_EQ(xterm->app_instance, "xterm");

    auto floating = focused_window_in_sway_tree(tree("floating"));
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->app_id, "Quillet-window");

    std::string deep = R"({"type":"con","app_id":"deep","pid":1,"focused":true})";
    // Each round wraps the view in one more container, and the limit plus two rounds put the
    // focused view beyond the depth that is searched.
    for (int i = 0; i < platform::wayland::SWAY_TREE_MAX_DEPTH + 2; ++i) deep = R"({"type":"con","nodes":[)" + deep + "]}";
    struct Case {
        const char* name;
        std::string json;
    };
    // Malformed input and a tree without a focused view give the same empty result; the parser
    // must not let an exception escape for either.
    const Case none[] = {
        {"an empty workspace has focus", tree("")},
        {"not JSON", "i3-ipc garbage"},
        {"truncated", tree("foot").substr(0, 200)},
        {"nested past the depth limit", deep},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(focused_window_in_sway_tree(c.json));
    }
}

// A one-connection server on a unix socket in a temporary folder, answering as `respond` says.
class FakeSwaySocket {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns. The callback is copied into the thread, but whatever it captures
    // by reference must outlive this object.
    explicit FakeSwaySocket(std::function<void(int)> respond) {
        // The process id separates test processes running at once, and the counter separates
        // servers within one process.
        dir_ = std::filesystem::temp_directory_path() / ("quillet-sway-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "sway.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr starts zeroed and at most size minus one bytes are copied, so the path stays
        // null-terminated.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        thread_ = std::thread([this, respond] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            // A request header is 14 bytes: the 6 of "i3-ipc", then 4 for the length and 4 for the
            // type. A read may return fewer, hence the loop.
            char header[14];
            std::size_t got = 0;
            while (got < sizeof(header)) {
                ssize_t n = ::read(fd, header + got, sizeof(header) - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            respond(fd);
            ::close(fd);
        });
    }
    ~FakeSwaySocket() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The join waits for the callback to return, so a callback that blocks must be released
        // before this destructor runs. The folder is removed only after the thread has ended.
        thread_.join();
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }

    // The size is passed apart from the body, so a test can announce a length it does not send.
    // Both numbers go out in the machine's own byte order.
    static void reply(int fd, std::uint32_t size, std::uint32_t type, const std::string& body) {
        std::string msg = "i3-ipc";
        msg.append(reinterpret_cast<const char*>(&size), 4);
        msg.append(reinterpret_cast<const char*>(&type), 4);
        msg += body;
        (void)!::write(fd, msg.data(), msg.size());
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(SwayIpc, TheTreeWithinItsLimits) {
    const std::string body = tree("foot");
    {
        FakeSwaySocket sway([&](int fd) { FakeSwaySocket::reply(fd, static_cast<std::uint32_t>(body.size()), 4, body); });
        auto got = platform::wayland::sway_get_tree(sway.path(), std::chrono::seconds(20));
        ASSERT_TRUE(got) << got.error().chain();
        EXPECT_EQ(*got, body);
    }
    {
        // Announces more than the cap: refused before anything is read or allocated.
        FakeSwaySocket sway([&](int fd) { FakeSwaySocket::reply(fd, 64u << 20, 4, ""); });
        // The announced size is 64 << 20, or 67,108,864 bytes, with no body behind it. A client
        // that waited for the body would report something other than the size limit.
        auto got = platform::wayland::sway_get_tree(sway.path(), std::chrono::seconds(20));
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().chain().find("more than the"), std::string::npos) << got.error().chain();
    }
    {
        // Never answers: the time limit ends the wait (the server holds the connection until then).
        int wake[2];
        // The server's callback blocks on this pipe, which keeps the connection open and silent
        // until the test writes a byte.
        ASSERT_EQ(::pipe(wake), 0);
        FakeSwaySocket sway([&](int) {
            char c;
            (void)!::read(wake[0], &c, 1);
        });
        auto got = platform::wayland::sway_get_tree(sway.path(), std::chrono::milliseconds(300));
        (void)!::write(wake[1], "x", 1);
        // Checked after the byte is written: a failing ASSERT returns from the test, and the
        // server's destructor would then wait for a callback that nobody had woken.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().chain(), "sway did not answer in time");
        ::close(wake[0]);
        ::close(wake[1]);
    }
    // With no socket at the path the call returns an error.
    EXPECT_FALSE(platform::wayland::sway_get_tree("/nonexistent/quillet/sway.sock"));
}

TEST(WaylandAppIdentity, TheExecutableNameFromProc) {
    auto self = platform::wayland::executable_name(::getpid());
    ASSERT_TRUE(self);
    // The expected name comes from the link in /proc, so the test holds whatever the binary is
    // called.
    EXPECT_EQ(*self, std::filesystem::read_symlink("/proc/self/exe").filename().string());
    EXPECT_FALSE(platform::wayland::executable_name(0));
    // The second argument replaces the /proc root, which makes a valid process id fail for want of
    // an entry.
    EXPECT_FALSE(platform::wayland::executable_name(::getpid(), "/nonexistent-proc"));
}

}  // namespace
