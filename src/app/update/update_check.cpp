#include "app/update/update_check.h"

#include <utf8proc.h>

#include "app/update/curl_runner.h"
#include "app/update/hex.h"
#include "platform/subprocess.h"

namespace update {
namespace {

constexpr int APPCAST_MAX_TIME_SECONDS = 30;

// Larger than any feed of release entries will ever be; a server sending more is broken or
// hostile, and its answer is never held in memory beyond this.
constexpr std::size_t APPCAST_MAX_BYTES = 1024 * 1024;

// Offset of the first byte that does not begin a well-formed UTF-8 sequence (no overlong forms,
// no surrogates, nothing beyond U+10FFFF), if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t cp = -1;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (n <= 0) return i;
        i += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

UpdateResult<std::string> fetch_appcast(const std::string& url, const std::atomic<bool>* cancel) {
    auto args = curl_base_args(APPCAST_MAX_TIME_SECONDS);
    args.push_back(url);
    auto run = platform::run_captured(CURL_PROGRAM, args, {APPCAST_MAX_BYTES, cancel});
    if (!run) return quillet::Unexpected(UpdateError::http(failed_to_run_message(CURL_PROGRAM, run.error())));
    if (run->cancelled) return quillet::Unexpected(UpdateError::http("the update check was stopped"));
    if (run->out_cut)
        return quillet::Unexpected(UpdateError::http("appcast response is larger than " +
                                                     std::to_string(APPCAST_MAX_BYTES) + " bytes (1 MiB); refusing it"));
    if (!run->status.success())
        return quillet::Unexpected(UpdateError::http(exited_message("curl", run->status, run->err)));
    if (auto bad = first_invalid_utf8(run->out))
        return quillet::Unexpected(UpdateError::http("appcast response was not valid UTF-8: invalid byte sequence at offset " +
                                                     std::to_string(*bad)));
    return std::move(run->out);
}

}  // namespace

bool is_https_url(std::string_view url) { return url.starts_with("https://"); }

UpdateResult<UpdateState> evaluate_appcast(std::string_view body, const Version& running) {
    auto items = parse_appcast(body);
    if (!items) return quillet::Unexpected(items.error());

    // Every item is checked before any is chosen: one bad entry means a broken feed, and offering
    // a release from a broken feed is not worth the risk.
    std::vector<Version> versions;
    versions.reserve(items->size());
    for (const AppcastItem& item : *items) {
        if (!is_https_url(item.url)) return quillet::Unexpected(UpdateError::insecure_url(item.url));
        auto v = Version::parse(item.version);
        if (!v) return quillet::Unexpected(v.error());
        if (auto sig = decode_hex_fixed_64(item.signature); !sig) return quillet::Unexpected(sig.error());
        versions.push_back(*v);
    }

    std::size_t newest = 0;
    for (std::size_t i = 1; i < versions.size(); ++i)
        if (versions[i] > versions[newest]) newest = i;
    if (versions[newest] > running) return UpdateState(Available{(*items)[newest]});
    return UpdateState(UpToDate{});
}

namespace {

UpdateState check(const std::string& appcast_url, const Version& running, const std::atomic<bool>* cancel) {
    if (!is_https_url(appcast_url)) return Failed{UpdateError::insecure_url(appcast_url).display()};
    auto body = fetch_appcast(appcast_url, cancel);
    if (!body) return Failed{body.error().display()};
    auto state = evaluate_appcast(*body, running);
    if (!state) return Failed{state.error().display()};
    return *state;
}

}  // namespace

UpdateState check_now(const std::string& appcast_url) { return check_now(appcast_url, running_version()); }

UpdateState check_now(const std::string& appcast_url, const Version& running) {
    return check(appcast_url, running, nullptr);
}

UpdateState check_now(const std::string& appcast_url, const Version& running, const std::atomic<bool>& cancel) {
    return check(appcast_url, running, &cancel);
}

}  // namespace update

