/*
 * Keeps a one-line text record of size, time and hash beside a model file. describe_file builds
 * such a record from the file's present state and a hash the caller supplies, without hashing
 * anything itself, so it can be compared with what read_verified_record returns. Reading treats a
 * malformed record like an absent one.
 */
#include "asr/verified_record.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "asr/partial_file.h"

namespace voice_asr_whisper {
namespace fs = std::filesystem;

namespace {
// The longest record written with a 64-character hash is 107 bytes: two numbers of up to 20
// characters, the hash, two spaces and a line feed.
constexpr std::uintmax_t MAX_RECORD_BYTES = 256;
}

fs::path verified_record_path(const fs::path& model_path) {
    fs::path p = model_path;
    p += ".verified";
    return p;
}

std::optional<VerifiedRecord> describe_file(const fs::path& model_path, const std::string& sha256) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(model_path, ec);
    if (ec) return std::nullopt;
    const auto mtime = fs::last_write_time(model_path, ec);
    if (ec) return std::nullopt;
    // The file clock's epoch depends on the platform, so this number is only good for comparing
    // with others made the same way.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    return VerifiedRecord{size, static_cast<std::int64_t>(ns), sha256};
}

std::optional<VerifiedRecord> read_verified_record(const fs::path& model_path) {
    const fs::path p = verified_record_path(model_path);
    std::error_code ec;
    // On error file_size returns the largest value and sets ec, so a record that vanishes in
    // between is also rejected.
    if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > MAX_RECORD_BYTES || ec) return std::nullopt;
    std::ifstream in(p);
    VerifiedRecord r;
    std::string rest;
    // The last extraction has to fail: a fourth field makes the record invalid.
    if (!(in >> r.size >> r.mtime_ns >> r.sha256) || (in >> rest)) return std::nullopt;
    if (r.sha256.size() != 64) return std::nullopt;
    return r;
}

quillet::Expected<void, std::string> write_verified_record(const fs::path& model_path, const VerifiedRecord& record) {
    auto file = PartialFile::create(verified_record_path(model_path));
    if (!file) return quillet::Unexpected(file.error());
    std::ostringstream text;
    text << record.size << " " << record.mtime_ns << " " << record.sha256 << "\n";
    const std::string s = text.str();
    // Returning here skips commit, the step that puts the record in place.
    if (auto w = (*file)->write(s.data(), s.size()); !w) return w;
    return (*file)->commit();
}

void remove_verified_record(const fs::path& model_path) {
    // The error is dropped, so removing a record that does not exist is no failure.
    std::error_code ec;
    fs::remove(verified_record_path(model_path), ec);
}

}  // namespace voice_asr_whisper
