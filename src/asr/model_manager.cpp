#include "asr/model_manager.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "asr/http_download.h"
#include "asr/model_digest.h"
#include "asr/verified_record.h"
#include "base/paths.h"

namespace voice_asr_whisper {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t COPY_CHUNK = 65536;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

ModelError io_error(int err) { return {ModelError::Io{std::generic_category().message(err)}}; }
ModelError io_error(const std::error_code& ec) { return {ModelError::Io{ec.message()}}; }
ModelError io_error(std::string text) { return {ModelError::Io{std::move(text)}}; }

File open_file(const fs::path& p, const char* mode) { return File(std::fopen(p.c_str(), mode), &std::fclose); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The checks every file passes before it may carry a model's name.
quillet::Expected<void, ModelError> verify(const fs::path& partial, const CatalogueEntry& entry) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(partial, ec);
    if (ec) return quillet::Unexpected(io_error(ec));
    if (!entry.size_fits(size))
        return quillet::Unexpected(ModelError{ModelError::SizeMismatch{{entry.min_bytes, entry.max_bytes}, size}});
    auto digest = sha256_file_hex(partial);
    if (!digest) return quillet::Unexpected(ModelError{ModelError::Io{digest.error()}});
    if (!same_digest(*digest, entry.sha256))
        return quillet::Unexpected(ModelError{ModelError::ShaMismatch{entry.sha256, *digest}});
    return {};
}

// Copies at most one byte more than `entry` allows: a source that grows while it is copied is
// caught by the size check without filling the disk.
quillet::Expected<void, ModelError> copy_in_chunks(const fs::path& from, PartialFile& to, const CatalogueEntry& entry) {
    File in = open_file(from, "rb");
    if (!in) return quillet::Unexpected(io_error(errno));
    std::vector<char> buf(COPY_CHUNK);
    std::uint64_t copied = 0;
    while (copied <= entry.max_bytes) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
        if (n > 0) {
            if (auto w = to.write(buf.data(), n); !w) return quillet::Unexpected(io_error(w.error()));
            copied += n;
        }
        if (n < buf.size()) {
            if (std::ferror(in.get())) return quillet::Unexpected(io_error(errno ? errno : EIO));
            break;
        }
    }
    if (auto closed = to.close(); !closed) return quillet::Unexpected(io_error(closed.error()));
    return {};
}

std::string range_text(const CatalogueEntry& s) {
    return std::to_string(s.min_bytes) + "-" + std::to_string(s.max_bytes) + " bytes";
}

}  // namespace

quillet::Expected<ModelManager, ModelError> ModelManager::create() {
    if (auto dir = quillet::paths::env_override(MODEL_DIR_VARIABLE)) return ModelManager(*dir);
    if (auto data = quillet::paths::data_dir()) return ModelManager(*data / "models");
    return quillet::Unexpected(ModelError{ModelError::NoCacheDir{}});
}

ModelManager::ModelManager(fs::path dir, Settings settings) : dir_(std::move(dir)), settings_(std::move(settings)) {}

fs::path ModelManager::model_path(ModelId id) const { return dir_ / entry(id).file_name; }

bool ModelManager::is_cached(ModelId id) const {
    std::error_code ec;
    const fs::path p = model_path(id);
    if (!fs::is_regular_file(p, ec)) return false;
    const std::uint64_t size = fs::file_size(p, ec);
    return !ec && entry(id).size_fits(size);
}

std::string ModelManager::url(ModelId id) const {
    const auto value = quillet::paths::env_override(BASE_URL_VARIABLE);
    const std::string base = resolve_base_url_from(value ? std::optional(value->string()) : std::nullopt,
                                                   settings_.sources, *settings_.warnings);
    return file_url(base, entry(id).file_name);
}

std::vector<FoundPartial> ModelManager::sweep_partials() const {
    std::vector<std::string> names;
    for (const auto& e : settings_.catalogue) names.push_back(e.file_name);
    return voice_asr_whisper::sweep_partials(dir_, names);
}

void ModelManager::remember_verified(ModelId id) const {
    // Only a shortcut for later runs: without it the file is still trusted as it always was.
    if (auto record = describe_file(model_path(id), entry(id).sha256)) (void)write_verified_record(model_path(id), *record);
}

bool ModelManager::cached_file_intact(ModelId id) const {
    const fs::path path = model_path(id);
    const CatalogueEntry& e = entry(id);
    // A file without a record was put there by hand (or by an older version) and is trusted as
    // it always was; the engine's own file check still guards what it loads.
    const auto record = read_verified_record(path);
    if (!record) return true;
    const auto now = describe_file(path, record->sha256);
    if (now && *now == *record && same_digest(record->sha256, e.sha256)) return true;

    // Changed since it was verified: hash it once more.
    const auto digest = sha256_file_hex(path);
    if (!digest) return true;  // unreadable now; loading it will say why, and nothing is deleted
    if (same_digest(*digest, e.sha256)) {
        remember_verified(id);
        return true;
    }
    *settings_.warnings << "warning: the cached " << e.file_name
                        << " changed since it was verified and no longer has the published SHA-256 (expected "
                        << e.sha256 << ", got " << *digest << ") -- deleted it; downloading it again.\n";
    settings_.warnings->flush();
    remove_quietly(path);
    remove_verified_record(path);
    return false;
}

quillet::Expected<fs::path, ModelError> ModelManager::ensure_downloaded(ModelId id, const DownloadProgress& progress,
                                                                        const std::function<bool()>& keep_going) const {
    const fs::path path = model_path(id);
    if (is_cached(id) && cached_file_intact(id)) return path;

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return quillet::Unexpected(io_error(ec));
    sweep_partials();

    const auto value = quillet::paths::env_override(BASE_URL_VARIABLE);
    const std::string base = resolve_base_url_from(value ? std::optional(value->string()) : std::nullopt,
                                                   settings_.sources, *settings_.warnings);
    const std::vector<std::string> sources = download_sources(base, settings_.sources);
    ModelError last{ModelError::Http{"no model download source was configured"}};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string url = file_url(sources[i], entry(id).file_name);
        bool final = false;
        auto fetched = download_from(id, url, progress, keep_going, final);
        if (fetched) return fetched;
        // A cache we cannot write into will not get better from another source, and a download
        // given up on purpose is not retried.
        if (final || (keep_going && !keep_going())) return fetched;
        last = fetched.error();
        if (i + 1 < sources.size()) {
            *settings_.warnings << "warning: model download from " << url << " failed (" << last.display()
                                << ") -- retrying against the next source.\n";
            settings_.warnings->flush();
        }
    }
    return quillet::Unexpected(last);
}

quillet::Expected<fs::path, ModelError> ModelManager::download_from(ModelId id, const std::string& url,
                                                                    const DownloadProgress& progress,
                                                                    const std::function<bool()>& keep_going,
                                                                    bool& final) const {
    const fs::path path = model_path(id);
    const CatalogueEntry& e = entry(id);
    const ModelError::SizeMismatch too_big_or_small{{e.min_bytes, e.max_bytes}, 0};
    // Removed by its destructor on every way out but the rename.
    std::unique_ptr<PartialFile> file;
    std::optional<ModelError> stopped;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    HttpBodyHandler body;
    body.on_start = [&](std::uint64_t content_length) {
        total = content_length;
        // A declared length that cannot be the model is refused before anything is written.
        if (content_length != 0 && !e.size_fits(content_length)) {
            auto m = too_big_or_small;
            m.actual = content_length;
            stopped = ModelError{m};
            return false;
        }
        auto created = PartialFile::create(path);
        if (!created) {
            stopped = io_error(created.error());
            return false;
        }
        file = std::move(*created);
        return true;
    };
    body.on_chunk = [&](const char* data, std::size_t size) {
        // A server that streams without end (or past what it declared) is cut off as soon as the
        // body can no longer be the model, so it cannot fill the disk.
        if (size > e.max_bytes - std::min(done, e.max_bytes)) {
            auto m = too_big_or_small;
            m.actual = done + size;
            stopped = ModelError{m};
            return false;
        }
        if (auto w = file->write(data, size); !w) {
            stopped = io_error(w.error());
            return false;
        }
        done += size;
        if (progress) progress(done, total);
        return true;
    };
    body.keep_going = keep_going;

    HttpGetRequest request{url, DOWNLOAD_USER_AGENT, settings_.time_limit, settings_.connect_timeout,
                           settings_.low_speed_bytes, settings_.low_speed_time};
    auto got = http_get(request, body);
    if (stopped) return quillet::Unexpected(*stopped);
    if (!got) return quillet::Unexpected(ModelError{ModelError::Http{got.error()}});
    if (!file) return quillet::Unexpected(io_error(EIO));  // on_start always runs before success
    if (auto closed = file->close(); !closed) return quillet::Unexpected(io_error(closed.error()));
    if (auto ok = verify(file->path(), e); !ok) return quillet::Unexpected(ok.error());
    if (auto committed = file->commit(); !committed) {
        final = true;
        return quillet::Unexpected(io_error(committed.error()));
    }
    remember_verified(id);
    return path;
}

quillet::Expected<ImportedModel, ModelError> ModelManager::import_file(const fs::path& source,
                                                                       std::optional<ModelId> id) const {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(source, ec);
    if (ec) return quillet::Unexpected(io_error(ec));

    const std::string who = source.string();
    auto rejected = [](std::string reason) {
        return quillet::Unexpected(ModelError{ModelError::ImportRejected{std::move(reason)}});
    };
    // The two models' size ranges do not overlap, so the size alone says which one a genuine
    // file would be; the digest then decides whether it is.
    if (!id) {
        for (ModelId candidate : ModelId::ALL)
            if (entry(candidate).size_fits(size)) id = candidate;
        if (!id)
            return rejected(who + " is " + std::to_string(size) + " bytes, which fits neither " +
                            entry(ModelId::TinyEn).file_name + " (" + range_text(entry(ModelId::TinyEn)) + ") nor " +
                            entry(ModelId::BaseEn).file_name + " (" + range_text(entry(ModelId::BaseEn)) + ")");
    }
    const CatalogueEntry& s = entry(*id);
    if (!s.size_fits(size))
        return rejected(who + " is " + std::to_string(size) + " bytes, outside the expected range (" +
                        std::to_string(s.min_bytes) + ", " + std::to_string(s.max_bytes) + ") of " + s.file_name);

    fs::create_directories(dir_, ec);
    if (ec) return quillet::Unexpected(io_error(ec));
    sweep_partials();
    const fs::path path = model_path(*id);
    auto file = PartialFile::create(path);
    if (!file) return quillet::Unexpected(io_error(file.error()));

    // What is checked is the copy itself, so a source that changes meanwhile cannot slip through.
    auto checked = copy_in_chunks(source, **file, s);
    if (checked) checked = verify((*file)->path(), s);
    if (!checked) {
        const ModelError& e = checked.error();
        if (e.is<ModelError::SizeMismatch>())
            return rejected(who + " changed while it was copied (" + std::to_string(e.as<ModelError::SizeMismatch>().actual) +
                            " bytes copied)");
        if (e.is<ModelError::ShaMismatch>())
            return rejected(who + " has SHA-256 " + e.as<ModelError::ShaMismatch>().actual + ", but the published " +
                            s.file_name + " has " + s.sha256 + "; it is a different or damaged file");
        return quillet::Unexpected(e);
    }
    if (auto committed = (*file)->commit(); !committed) return quillet::Unexpected(io_error(committed.error()));
    remember_verified(*id);
    return ImportedModel{*id, path};
}

}  // namespace voice_asr_whisper
