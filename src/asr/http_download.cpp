#include "asr/http_download.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

#include "base/paths.h"

namespace voice_asr_whisper {
namespace {

constexpr long MAX_REDIRECTS = 10;

// libcurl's global set-up is not thread-safe; a function-local static runs it exactly once.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Content-Length as an unsigned 64-bit decimal; anything else counts as absent.
std::uint64_t parse_content_length(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    if (v.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = line[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

struct Transfer {
    const HttpBodyHandler* body = nullptr;
    std::uint64_t content_length = 0;
    bool started = false;
    bool aborted = false;

    bool start() {
        started = true;
        if (body->on_start && !body->on_start(content_length)) aborted = true;
        return !aborted;
    }
};

// Each response of a redirect chain sends its own header block; only the last one's
// Content-Length describes the body we receive, so a new status line resets it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (iequals_prefix(line, "HTTP/"))
        t->content_length = 0;
    else if (iequals_prefix(line, "content-length:"))
        t->content_length = parse_content_length(line.substr(15));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The handlers are the caller's code, and nothing may unwind through libcurl's C frames:
    // a throwing handler stops the transfer like one that returned false.
    try {
        if (!t->started && !t->start()) return 0;
        if (t->body->on_chunk && !t->body->on_chunk(data, n)) {
            t->aborted = true;
            return 0;
        }
    } catch (...) {
        t->aborted = true;
        return 0;
    }
    return n;
}

// The CA bundle a user or test pointed us at, in the order the curl tool itself looks.
std::optional<std::string> ca_bundle_override() {
    for (const char* var : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (auto v = quillet::paths::env_override(var)) return v->string();
    return std::nullopt;
}

}  // namespace

quillet::Expected<void, std::string> http_get(const HttpGetRequest& request, const HttpBodyHandler& body) {
    if (!curl_ready()) return quillet::Unexpected(std::string("could not initialise the HTTP client"));
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return quillet::Unexpected(std::string("could not create an HTTP client"));

    Transfer transfer;
    transfer.body = &body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const auto ca_bundle = ca_bundle_override();
    CURL* c = curl.get();

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for timeouts: we may not own the process's signals
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A redirect must not be able to move the download off TLS.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle->c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = curl_easy_perform(c);
    if (transfer.aborted) return quillet::Unexpected(std::string("the download was stopped while saving it"));
    if (rc != CURLE_OK) {
        std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
        return quillet::Unexpected(message);
    }
    // An empty body never reaches on_body, but the caller still expects its start.
    if (!transfer.started) {
        try {
            transfer.start();
        } catch (...) {
            transfer.aborted = true;
        }
        if (transfer.aborted) return quillet::Unexpected(std::string("the download was stopped while saving it"));
    }
    return {};
}

}  // namespace voice_asr_whisper
