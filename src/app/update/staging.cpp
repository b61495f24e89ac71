#include "app/update/staging.h"

#include <sstream>

#include "app/update/curl_runner.h"
#include "app/update/download.h"
#include "app/update/update_locations.h"
#include "platform/subprocess.h"

namespace update {
namespace {

namespace fs = std::filesystem;

// Lists the archive's entry names ("unzip -Z1": one name per line, nothing else).
UpdateResult<std::vector<std::string>> list_entries(const fs::path& archive) {
    auto run = platform::run_captured(UNZIP_PROGRAM, {"-Z1", archive.string()});
    if (!run) return quillet::Unexpected(UpdateError::http(failed_to_run_message(UNZIP_PROGRAM, run.error())));
    if (!run->status.success())
        return quillet::Unexpected(UpdateError::http(exited_message("unzip -Z1", run->status, run->err)));
    std::vector<std::string> names;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

// The names of the archive's symbolic-link entries, from zipinfo's short listing: one line per
// entry, in archive order, beginning with the entry's Unix mode ("lrwxrwxrwx" for a link) and
// ending with its name after eight columns. Header and total lines begin otherwise.
UpdateResult<std::vector<std::string>> list_links(const fs::path& archive) {
    auto run = platform::run_captured(UNZIP_PROGRAM, {"-Z", "-s", archive.string()});
    if (!run) return quillet::Unexpected(UpdateError::http(failed_to_run_message(UNZIP_PROGRAM, run.error())));
    if (!run->status.success())
        return quillet::Unexpected(UpdateError::http(exited_message("unzip -Z -s", run->status, run->err)));
    std::vector<std::string> links;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 11 || line[0] != 'l' || line[10] != ' ') continue;
        std::istringstream columns(line);
        std::string skipped;
        for (int i = 0; i < 8 && columns >> skipped; ++i) {
        }
        std::string name;
        std::getline(columns >> std::ws, name);
        links.push_back(name);
    }
    return links;
}

}  // namespace

bool is_safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    // unzip treats a backslash as a separator for archives made on some systems, so a name with
    // one could hide a ".." component from the check below.
    if (name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

UpdateResult<fs::path> stage_update(const fs::path& archive, const fs::path& staging_dir) {
    std::error_code ec;
    fs::create_directories(staging_dir, ec);
    if (ec) return quillet::Unexpected(UpdateError::io("creating " + staging_dir.string() + ": " + ec.message()));

    auto names = list_entries(archive);
    if (!names) return quillet::Unexpected(names.error());
    for (const std::string& name : *names)
        if (!is_safe_entry_name(name))
            return quillet::Unexpected(UpdateError::unexpected_layout("archive entry " + debug_quoted(name) +
                                                                      " would land outside " + staging_dir.string()));
    // A link inside the bundle could point anywhere (the user's files, or another link that a
    // later entry writes through), and a release has no need for one: any link refuses the whole
    // archive before anything is unpacked.
    auto links = list_links(archive);
    if (!links) return quillet::Unexpected(links.error());
    if (!links->empty())
        return quillet::Unexpected(UpdateError::unexpected_layout("archive entry " + debug_quoted(links->front()) +
                                                                  " is a symbolic link; refusing the archive"));

    // -o: a staging folder left by an earlier attempt is overwritten rather than prompted about
    // (there is no terminal to answer).
    auto run = platform::run_captured(UNZIP_PROGRAM, {"-q", "-o", archive.string(), "-d", staging_dir.string()});
    if (!run) return quillet::Unexpected(UpdateError::http(failed_to_run_message(UNZIP_PROGRAM, run.error())));
    if (!run->status.success())
        return quillet::Unexpected(UpdateError::http(exited_message("unzip -q", run->status, run->err)));

    std::vector<fs::path> bundles;
    for (fs::directory_iterator it(staging_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".app") bundles.push_back(it->path());
    if (ec) return quillet::Unexpected(UpdateError::io("listing " + staging_dir.string() + ": " + ec.message()));

    if (bundles.empty())
        return quillet::Unexpected(
            UpdateError::unexpected_layout("no .app bundle found at the top level of " + staging_dir.string()));
    if (bundles.size() > 1)
        return quillet::Unexpected(UpdateError::unexpected_layout("expected exactly one top-level .app bundle, found " +
                                                                  std::to_string(bundles.size()) + " in " +
                                                                  staging_dir.string()));
    return bundles.front();
}

UpdateState download_and_stage_update(const AppcastItem& item, const std::shared_ptr<UpdateChannel>& channel,
                                      const std::atomic<bool>* cancel) {
    auto verifier = Verifier::from_compiled_in();
    if (!verifier) return Failed{verifier.error().display()};
    auto dir = default_updates_dir();
    if (!dir) return Failed{"could not determine where to stage the downloaded update"};
    return download_and_stage_update(item, channel, running_version(), *verifier, *dir, cancel);
}

UpdateState download_and_stage_update(const AppcastItem& item, const std::shared_ptr<UpdateChannel>& channel,
                                      const Version& running, const Verifier& verifier, const fs::path& updates_dir,
                                      const std::atomic<bool>* cancel) {
    auto progress = [&channel](std::uint64_t received, std::uint64_t total) {
        // A closed channel means nobody is watching any more; the transfer carries on regardless.
        if (channel) channel->send(Downloading{received, total});
    };
    auto archive = download_and_verify(item, running, verifier, updates_dir, progress, cancel);
    if (!archive) return Failed{archive.error().display()};
    auto bundle = stage_update(*archive, updates_dir / ("staged-" + item.version));
    if (!bundle) return Failed{bundle.error().display()};
    return Ready{*bundle};
}

}  // namespace update
