#include "app/update/update_check.h"

#include "app/update/curl_runner.h"
#include "app/update/hex.h"
#include "platform/subprocess.h"

namespace update {
namespace {

constexpr int APPCAST_MAX_TIME_SECONDS = 30;

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80) len = 1;
        else if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;   // no overlong forms
            if (b == 0xED) hi = 0x9F;   // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;   // nothing beyond U+10FFFF
        } else {
            return i;
        }
        if (i + len > s.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const unsigned min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
            if (c < min || c > max) return i;
        }
        i += len;
    }
    return std::nullopt;
}

UpdateResult<std::string> fetch_appcast(const std::string& url) {
    auto args = curl_base_args(APPCAST_MAX_TIME_SECONDS);
    args.push_back(url);
    auto run = platform::run_captured(CURL_PROGRAM, args);
    if (!run) return quillet::Unexpected(UpdateError::http(failed_to_run_message(CURL_PROGRAM, run.error())));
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

UpdateState check_now(const std::string& appcast_url) { return check_now(appcast_url, running_version()); }

UpdateState check_now(const std::string& appcast_url, const Version& running) {
    if (!is_https_url(appcast_url)) return Failed{UpdateError::insecure_url(appcast_url).display()};
    auto body = fetch_appcast(appcast_url);
    if (!body) return Failed{body.error().display()};
    auto state = evaluate_appcast(*body, running);
    if (!state) return Failed{state.error().display()};
    return *state;
}

}  // namespace update
