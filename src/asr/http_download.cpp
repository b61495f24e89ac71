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

// Sets options one by one and remembers the first one libcurl refused. A refused option is never
// ignored: an older libcurl that does not know the https-only limits would otherwise follow a
// redirect to plain http without a word.
class Options {
public:
    explicit Options(CURL* curl) : curl_(curl) {}

    template <class T>
    void set(CURLoption option, const char* name, T value) {
        if (refused_) return;
        const CURLcode rc = curl_easy_setopt(curl_, option, value);
        if (rc != CURLE_OK)
            refused_ = std::string("the HTTP client refused the setting ") + name + " (" + curl_easy_strerror(rc) + ")";
    }
    const std::optional<std::string>& refused() const { return refused_; }

private:
    CURL* curl_;
    std::optional<std::string> refused_;
};

struct Transfer {
    CURL* curl = nullptr;
    const HttpBodyHandler* body = nullptr;
    bool started = false;
    bool aborted = false;
    bool cancelled = false;

    // libcurl has parsed the final response's headers by the time the body (or the end of an
    // empty one) arrives, redirects included.
    bool start() {
        started = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            length = 0;
        if (body->on_start && !body->on_start(static_cast<std::uint64_t>(length))) aborted = true;
        return !aborted;
    }
};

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

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    try {
        if (t->body->keep_going()) return 0;
    } catch (...) {
    }
    t->cancelled = true;
    return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// The CA bundle a user or test pointed us at, in the order the curl tool itself looks.
std::optional<std::string> ca_bundle_override() {
    for (const char* var : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (auto v = quillet::paths::env_override(var)) return v->string();
    return std::nullopt;
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// libcurl reports every limit as the same time-out; the user needs to know which one it was.
std::string timeout_message(CURL* curl, const HttpGetRequest& request, const std::string& client_message) {
    curl_off_t total_us = 0, tls_done_us = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total_us);
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &tls_done_us);
    const auto total = std::chrono::microseconds(total_us);
    // The total time libcurl reports may fall a little short of the limit that fired, so the
    // limit is told by which ones could have fired at all: the connection limit only before the
    // connection stood (and only if it is the shorter one), the speed limit only once a whole
    // measuring window had passed.
    constexpr std::chrono::milliseconds SLACK{100};
    std::string what;
    if (tls_done_us == 0 && request.connect_timeout < request.time_limit)
        what = "no connection to the server within " + duration_text(request.connect_timeout);
    else if (total + SLACK >= request.time_limit || total < request.low_speed_time)
        what = "the download took longer than the " + duration_text(request.time_limit) + " limit";
    else
        what = "the server sent less than " + std::to_string(request.low_speed_bytes) + " bytes/s for " +
               duration_text(request.low_speed_time);
    return what + " (" + client_message + ")";
}

}  // namespace

quillet::Expected<void, std::string> http_get(const HttpGetRequest& request, const HttpBodyHandler& body) {
    if (!curl_ready()) return quillet::Unexpected(std::string("could not initialise the HTTP client"));
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return quillet::Unexpected(std::string("could not create an HTTP client"));

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.body = &body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const auto ca_bundle = ca_bundle_override();

    Options o(curl.get());
    o.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", error_buffer);
    o.set(CURLOPT_URL, "CURLOPT_URL", request.url.c_str());
    o.set(CURLOPT_USERAGENT, "CURLOPT_USERAGENT", request.user_agent.c_str());
    // No SIGALRM for timeouts: we may not own the process's signals.
    o.set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    o.set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", static_cast<long>(request.time_limit.count()));
    o.set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", static_cast<long>(request.connect_timeout.count()));
    o.set(CURLOPT_LOW_SPEED_LIMIT, "CURLOPT_LOW_SPEED_LIMIT", static_cast<long>(request.low_speed_bytes));
    o.set(CURLOPT_LOW_SPEED_TIME, "CURLOPT_LOW_SPEED_TIME", static_cast<long>(request.low_speed_time.count()));
    o.set(CURLOPT_FAILONERROR, "CURLOPT_FAILONERROR", 1L);
    o.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L);
    o.set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", MAX_REDIRECTS);
    // A redirect must not be able to move the download off TLS.
    o.set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "https");
    o.set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
    if (ca_bundle) o.set(CURLOPT_CAINFO, "CURLOPT_CAINFO", ca_bundle->c_str());
    o.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &on_body);
    o.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", &transfer);
    if (body.keep_going) {
        o.set(CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", &on_progress);
        o.set(CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA", &transfer);
        o.set(CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L);
    }
    if (o.refused()) return quillet::Unexpected(*o.refused());

    const CURLcode rc = curl_easy_perform(curl.get());
    if (transfer.cancelled) return quillet::Unexpected(std::string("the download was cancelled"));
    if (transfer.aborted) return quillet::Unexpected(std::string("the download was stopped while saving it"));
    if (rc != CURLE_OK) {
        std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT) message = timeout_message(curl.get(), request, message);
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
