/*
 * Launches a Python HTTPS server as a child process and talks to it only through files in one
 * folder and a probe of its port. The constructor writes an empty route table, spawns the script,
 * then polls until the port file exists and the port accepts a connection. After that, add_file
 * and set_route change what lies on disk, and requests parses the log back into paths and user
 * agents. The destructor kills the child and reaps it.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;
namespace {

// Generous: python start-up plus certificate generation under sanitizers on a busy machine.
constexpr auto START_DEADLINE = std::chrono::seconds(30);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);

fs::path script_path() {
    // An empty variable counts as unset; the fallback is the folder of this source file as the
    // compiler recorded it.
    if (const char* s = std::getenv("QUILLET_SOURCE_DIR"); s && *s)
        return fs::path(s) / "tests" / "support" / "https_server.py";
    return fs::path(__FILE__).parent_path() / "https_server.py";
}

// Debian's interpreter first: the one on PATH may be a separate build.
std::string python() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (::access(p, X_OK) == 0) return p;
    throw std::runtime_error("python3 not found (needed by the HTTPS test server)");
}

// Escapes quotes and backslashes only, so a"b becomes "a\"b". Control characters pass through as
// they are, and JSON does not allow them inside a string: callers must keep them out of paths and
// file names.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Probes with a plain TCP connect and closes at once: no TLS handshake and no request is sent.
bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

HttpsServer::HttpsServer(const fs::path& work_dir, HttpsServerOptions options)
    : dir_(work_dir / "https-server"), root_(dir_ / "www"), cert_file_(dir_ / "cert.pem") {
    // root_ lies inside dir_, so this creates both; the files written below need dir_ to exist.
    fs::create_directories(root_);
    write_file(dir_ / "routes.json", "{}");
    const fs::path port_file = dir_ / "port";
    const fs::path log = dir_ / "server.log";

    std::vector<std::string> args = {python(),       script_path().string(),  "--root",
                                     root_.string(), "--routes",              (dir_ / "routes.json").string(),
                                     "--log",        (dir_ / "requests.log").string(), "--cert-dir",
                                     dir_.string(),  "--port-file",           port_file.string()};
    if (options.bad_certificates) args.push_back("--bad-certificates");
    // argv points into the strings of args, so args must not change from here on. That is why the
    // optional flag is added first.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The order matters: descriptor 1 is opened on the log first and then duplicated to 2, so both
    // streams end up in the one file that the error message below quotes.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns the error number instead of setting errno, and it does not search PATH,
    // so argv[0] has to be a full path.
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("could not start the HTTPS test server");

    const auto deadline = std::chrono::steady_clock::now() + START_DEADLINE;
    while (true) {
        int status = 0;
        // With WNOHANG this is 0 while the child runs. Getting pid_ back means it has ended and is
        // now reaped, so the id is dropped: the system may give it to another process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the HTTPS test server exited at start: " + read_file(log));
        }
        // port_ stays 0 until the file exists; once it is set, later rounds only repeat the
        // connection probe.
        if (port_ == 0 && fs::exists(port_file)) port_ = std::stoi(read_file(port_file));
        if (port_ != 0 && accepts_connections(port_)) {
            // The extra servers are listening before the main port is written.
            if (options.bad_certificates) {
                unknown_ca_port_ = std::stoi(read_file(dir_ / "port.unknown-ca"));
                wrong_host_port_ = std::stoi(read_file(dir_ / "port.wrong-host"));
            }
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Needed here because the destructor does not run for an object whose constructor
            // throws.
            stop();
            throw std::runtime_error("the HTTPS test server did not start listening in time");
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::stop() {
    // Makes a second call harmless. It also keeps -1 away from kill, which would take it as every
    // process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string HttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string HttpsServer::unknown_ca_base_url() const {
    return "https://127.0.0.1:" + std::to_string(unknown_ca_port_);
}
std::string HttpsServer::wrong_host_base_url() const {
    return "https://127.0.0.1:" + std::to_string(wrong_host_port_);
}

// `name` must be relative: joining an absolute path to root_ would discard root_.
void HttpsServer::add_file(const std::string& name, const std::string& contents) const {
    write_file(root_ / name, contents);
}

void HttpsServer::set_route(const std::string& path, const HttpsRoute& route) {
    // Each path keeps a single entry, replaced in place, so the JSON object never repeats a key.
    bool replaced = false;
    for (auto& [p, r] : routes_)
        if (p == path) {
            r = route;
            replaced = true;
        }
    if (!replaced) routes_.emplace_back(path, route);

    std::ostringstream json;
    json << "{";
    const char* sep = "";
    for (const auto& [p, r] : routes_) {
        // no_length is written for every route, so each optional field after it can start with a
        // comma. A route for /a with status 404 gives "/a": {"no_length": false, "status": 404}.
        json << sep << json_string(p) << ": {\"no_length\": " << (r.no_length ? "true" : "false");
        if (r.status) json << ", \"status\": " << *r.status;
        if (r.redirect) json << ", \"redirect\": " << json_string(*r.redirect);
        if (r.file) json << ", \"file\": " << json_string(*r.file);
        if (r.truncate) json << ", \"truncate\": " << *r.truncate;
        if (r.delay_seconds) json << ", \"delay\": " << *r.delay_seconds;
        if (r.length) json << ", \"length\": " << *r.length;
        if (r.stall_after) json << ", \"stall_after\": " << *r.stall_after;
        if (r.endless) json << ", \"endless\": true";
        json << "}";
        sep = ", ";
    }
    json << "}";
    // Replaced by a rename so the server never reads a half-written file.
    write_file(dir_ / "routes.json.partial", json.str());
    fs::rename(dir_ / "routes.json.partial", dir_ / "routes.json");
}

std::vector<HttpsRequest> HttpsServer::requests() const {
    std::vector<HttpsRequest> out;
    std::istringstream in(read_file(dir_ / "requests.log"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("GET ", 0) != 0) continue;
        const auto tab = line.find('\t');
        // The path lies between "GET " and the first tab, the user agent after it. In "GET
        // /a.bin<tab>curl" the tab is at index 10, so substr(4, 6) yields "/a.bin" and the rest
        // "curl". Without a tab the agent is empty.
        out.push_back({line.substr(4, tab == std::string::npos ? std::string::npos : tab - 4),
                       tab == std::string::npos ? "" : line.substr(tab + 1)});
    }
    return out;
}

std::vector<std::string> HttpsServer::request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
}

}  // namespace testing_support
