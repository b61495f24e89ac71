// The pieces every update transfer shares: the curl program, its fixed HTTPS-only arguments,
// and how a failed external program is reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/subprocess.h"

namespace update {

inline constexpr const char* CURL_PROGRAM = "/usr/bin/curl";

// "--fail --silent --show-error --location --globoff --proto =https --proto-redir =https
// --max-time N": curl itself refuses anything but https, redirects included, and takes the
// address as written (without --globoff, brackets and braces in it would become several
// requests).
std::vector<std::string> curl_base_args(int max_time_seconds);

// Error output decoded leniently (bad bytes become U+FFFD) and trimmed.
std::string lenient_trimmed(std::string_view bytes);

// "{what} exited with {status}: {stderr}"
std::string exited_message(std::string_view what, const platform::ExitStatus& status, std::string_view stderr_bytes);

// "failed to run {program}: {error}"
std::string failed_to_run_message(std::string_view program, const platform::SystemError& error);

}  // namespace update
