/*
 * Supplies the arguments and error texts shared by code that runs external programs. The messages
 * join a program's name with its exit status and cleaned error output, or with the system error
 * that kept it from starting.
 */
#include "app/update/curl_runner.h"

#include "base/utf8.h"

namespace update {

std::vector<std::string> curl_base_args(int max_time_seconds) {
    // --fail makes HTTP error responses a non-zero exit instead of a saved error page;
    // --show-error keeps error text despite --silent, giving exited_message something to quote.
    return {"--fail",     "--silent", "--show-error",  "--location", "--globoff",
            "--proto",    "=https",   "--proto-redir", "=https",
            "--max-time", std::to_string(max_time_seconds)};
}

std::string lenient_trimmed(std::string_view bytes) {
    const std::string text = quillet::utf8::encode(quillet::utf8::decode(bytes));
    return std::string(quillet::utf8::trim(text));
}

std::string exited_message(std::string_view what, const platform::ExitStatus& status, std::string_view stderr_bytes) {
    return std::string(what) + " exited with " + status.display() + ": " + lenient_trimmed(stderr_bytes);
}

std::string failed_to_run_message(std::string_view program, const platform::SystemError& error) {
    return "failed to run " + std::string(program) + ": " + error.display();
}

}  // namespace update
