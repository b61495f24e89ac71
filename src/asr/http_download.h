// A blocking HTTPS GET that streams the response body to the caller, used for model downloads.
// Only https is spoken, on the first request and on every redirect; a status of 400 or more is a
// failure. The CA bundle can be replaced through CURL_CA_BUNDLE or SSL_CERT_FILE, which users
// behind TLS-inspecting proxies need (and tests use to trust a local server).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/expected.h"

namespace voice_asr_whisper {

struct HttpGetRequest {
    std::string url;
    std::string user_agent;
    std::chrono::milliseconds time_limit{600000};  // the whole request, body included
    // Reaching the server, TLS handshake included.
    std::chrono::milliseconds connect_timeout{15000};
    // A transfer slower than `low_speed_bytes` per second for `low_speed_time` is given up.
    // libcurl measures the window in whole seconds.
    std::uint32_t low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{30};
};

struct HttpBodyHandler {
    // Called once, before the first chunk (or after the request when the body is empty), with
    // the final response's Content-Length, or 0 when it is absent. Return false to abort the
    // request.
    std::function<bool(std::uint64_t content_length)> on_start;
    // Called for every piece of the body, in order. Return false to abort the request.
    std::function<bool(const char* data, std::size_t size)> on_chunk;
    // Asked often while data arrives and about once a second while none does (a stalled server
    // included). Return false to give up the request: someone is waiting to end the process.
    std::function<bool()> keep_going;
};

// The error is the client's message ("The requested URL returned error: 404", ...); a time-out
// says which limit was hit. When a handler aborted the request the message says so, and the
// handler knows its own reason; one that keep_going gave up says "the download was cancelled".
quillet::Expected<void, std::string> http_get(const HttpGetRequest& request, const HttpBodyHandler& body);

}  // namespace voice_asr_whisper
