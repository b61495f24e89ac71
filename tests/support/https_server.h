// A real HTTPS server on 127.0.0.1 for tests of code that downloads: python3's http.server with
// a throwaway certificate (see https_server.py). The server runs while the object lives; clients
// trust it through cert_file() (for example SSL_CERT_FILE).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How the server answers one path instead of serving the file of that name.
struct HttpsRoute {
    std::optional<int> status{};             // answer with this status (404, 500, ...)
    std::optional<std::string> redirect{};   // 302 to this Location
    std::optional<std::string> file{};       // serve this file of the root
    std::optional<std::size_t> truncate{};   // declare the full length, send this many bytes, close
    std::optional<double> delay_seconds{};   // wait before answering
    bool no_length = false;                  // no Content-Length header
    std::optional<std::uint64_t> length{};   // declare this Content-Length whatever is sent
    std::optional<std::size_t> stall_after{};  // send this many bytes, then go silent (at most 60 s)
    bool endless = false;                    // no Content-Length, bytes until the client hangs up
};

struct HttpsServerOptions {
    // Also serve the same files on two more ports whose certificates a client must refuse: one
    // for 127.0.0.1 signed by an unknown authority, one self-signed for another host name.
    bool bad_certificates = false;
};

struct HttpsRequest {
    std::string path;
    std::string user_agent;
};

class HttpsServer {
public:
    // Keeps its certificate, files, routes and request log under `work_dir` (which must exist).
    // Throws std::runtime_error when the server cannot be started.
    explicit HttpsServer(const std::filesystem::path& work_dir, HttpsServerOptions options = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" (no trailing slash)
    std::string base_url() const;
    // The certificate to trust.
    const std::filesystem::path& cert_file() const { return cert_file_; }
    // With bad_certificates: "https://127.0.0.1:PORT" of the server whose certificate comes from an
    // unknown authority, and of the one whose certificate names another host; trusting
    // wrong_host_cert_file() makes the host name the only fault of the latter.
    std::string unknown_ca_base_url() const;
    std::string wrong_host_base_url() const;
    std::filesystem::path wrong_host_cert_file() const { return dir_ / "wrong-host.pem"; }

    // Serves `contents` at "/" + name.
    void add_file(const std::string& name, const std::string& contents) const;
    // Changes how "/path..." is answered; takes effect for the next request.
    void set_route(const std::string& path, const HttpsRoute& route);
    // The requests so far, in order.
    std::vector<HttpsRequest> requests() const;
    // Just their paths ("/ggml-tiny.en.bin", ...).
    std::vector<std::string> request_paths() const;

private:
    void stop();

    std::filesystem::path dir_;
    std::filesystem::path root_;
    std::filesystem::path cert_file_;
    std::vector<std::pair<std::string, HttpsRoute>> routes_;
    pid_t pid_ = -1;
    int port_ = 0;
    int unknown_ca_port_ = 0;
    int wrong_host_port_ = 0;
};

}  // namespace testing_support
