// Asks the appcast whether a newer release exists.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "app/update/update_state.h"
#include "app/update/version.h"

namespace update {

// Fetches the appcast over /usr/bin/curl (https only, 30 s at most) and compares its newest
// release with the running version. Always UpToDate, Available or Failed.
UpdateState check_now(const std::string& appcast_url);
UpdateState check_now(const std::string& appcast_url, const Version& running);
// The same, giving up (curl is stopped, and the result is Failed) soon after `cancel` is set.
UpdateState check_now(const std::string& appcast_url, const Version& running, const std::atomic<bool>& cancel);

// The decision on an appcast body already fetched: every item must be valid (https url, version,
// signature), then the newest (the first of equal versions) is Available when it is strictly
// newer than `running`.
UpdateResult<UpdateState> evaluate_appcast(std::string_view body, const Version& running);

// Byte-exact "https://" prefix: "HTTPS://" and "http://" are refused.
bool is_https_url(std::string_view url);

}  // namespace update
