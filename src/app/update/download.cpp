/*
 * Takes a release from its appcast entry to a verified archive on disk. The entry's version,
 * address and signature text are checked first, so a bad entry costs no transfer and creates no
 * files. curl then writes to a partial file while this thread polls it, reports progress and
 * watches for cancellation. The finished file must pass the length check and then the signature
 * check before it is renamed, so the verified name is given only to bytes that passed both.
 */
#include "app/update/download.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/update/curl_runner.h"
#include "app/update/hex.h"
#include "app/update/update_check.h"
#include "platform/subprocess.h"

namespace update {
namespace {

namespace fs = std::filesystem;

// Becomes curl's --max-time, a limit on the whole transfer rather than on a stall.
constexpr int PAYLOAD_MAX_TIME_SECONDS = 600;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(150);

// Used for progress only: the partial file may not exist until curl has started writing, and that
// counts as zero bytes. The length check calls file_size itself so that an error is not mistaken
// for an empty file.
std::uint64_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

UpdateError io_error(const std::string& what, const std::error_code& ec) {
    return UpdateError::io(what + ": " + ec.message());
}

// Loads the whole payload into memory, since the verifier takes all the bytes at once. Binary mode
// and stream-buffer iterators keep each byte, white space included.
UpdateResult<std::vector<std::uint8_t>> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return quillet::Unexpected(UpdateError::io("cannot open " + p.string()));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return quillet::Unexpected(UpdateError::io("cannot read " + p.string()));
    return bytes;
}

}  // namespace

UpdateResult<fs::path> download_and_verify(const AppcastItem& item, const Version& running, const Verifier& verifier,
                                           const fs::path& updates_dir, const DownloadProgress& progress,
                                           const std::atomic<bool>* cancel) {
    auto candidate = Version::parse(item.version);
    if (!candidate) return quillet::Unexpected(candidate.error());
    // An equal version is refused too: with 1.2.0 running, 1.2.0 fails and 1.2.1 passes.
    if (!(*candidate > running)) return quillet::Unexpected(UpdateError::downgrade(running, *candidate));
    if (!is_https_url(item.url)) return quillet::Unexpected(UpdateError::insecure_url(item.url));
    auto signature = decode_hex_fixed_64(item.signature);
    if (!signature) return quillet::Unexpected(signature.error());

    std::error_code ec;
    fs::create_directories(updates_dir, ec);
    if (ec) return quillet::Unexpected(io_error("creating " + updates_dir.string(), ec));

    // The version text has passed Version::parse, so it is digits and dots only and cannot lead
    // the file name out of the updates folder.
    const fs::path partial = updates_dir / ("update-" + item.version + ".download.partial");
    // Without this, bytes left by an earlier attempt could be reported as progress before curl
    // opens its output.
    remove_quietly(partial);

    auto args = curl_base_args(PAYLOAD_MAX_TIME_SECONDS);
    args.push_back("--output");
    args.push_back(partial.string());
    args.push_back(item.url);
    auto child = platform::Child::spawn(CURL_PROGRAM, args);
    if (!child) return quillet::Unexpected(UpdateError::http(failed_to_run_message(CURL_PROGRAM, child.error())));

    platform::ExitStatus status;
    for (;;) {
        // Two layers: the outer result fails when polling itself fails, and the inner optional
        // stays empty while curl is still running.
        auto done = child->try_wait();
        if (!done) return quillet::Unexpected(UpdateError::http("failed to poll curl: " + done.error().display()));
        if (*done) {
            status = **done;
            break;
        }
        // Looked at only after try_wait() finds curl still running, so a transfer that has already
        // ended goes on to the checks even if the flag is set.
        if (cancel && cancel->load()) {
            { platform::Child stopped = std::move(*child); }  // dropping it ends the transfer
            remove_quietly(partial);
            return quillet::Unexpected(UpdateError::http("the update download was stopped"));
        }
        if (progress) progress(size_or_zero(partial), item.length);
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    // curl may have written more since the last report, up to one poll interval ago, so the final
    // size is reported once more, on failure as well.
    if (progress) progress(size_or_zero(partial), item.length);
    if (!status.success())
        return quillet::Unexpected(UpdateError::http(exited_message("curl", status, child->err())));

    const auto actual = fs::file_size(partial, ec);
    if (ec) return quillet::Unexpected(io_error("reading the size of " + partial.string(), ec));
    // Comparing sizes first avoids loading a file of the wrong length: with 1000 bytes declared,
    // both 999 and 1001 are refused here.
    if (actual != item.length) {
        remove_quietly(partial);
        return quillet::Unexpected(UpdateError::length_mismatch(item.length, actual));
    }

    auto bytes = read_whole(partial);
    if (!bytes) return quillet::Unexpected(bytes.error());
    if (!verifier.verify(*bytes, *signature)) {
        remove_quietly(partial);
        return quillet::Unexpected(UpdateError::signature_invalid());
    }

    const fs::path verified = updates_dir / ("update-" + item.version + ".verified.zip");
    remove_quietly(verified);
    // Both names are in the same folder, so this is a plain rename with no copying, and the
    // verified name never shows a half-written archive.
    fs::rename(partial, verified, ec);
    if (ec) return quillet::Unexpected(io_error("renaming " + partial.string() + " to " + verified.string(), ec));
    return verified;
}

}  // namespace update
