#include "asr/model_manager.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "asr/http_download.h"
#include "asr/model_digest.h"
#include "base/paths.h"

namespace voice_asr_whisper {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t COPY_CHUNK = 65536;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

ModelError io_error(int err) { return {ModelError::Io{std::generic_category().message(err)}}; }
ModelError io_error(const std::error_code& ec) { return {ModelError::Io{ec.message()}}; }

File open_file(const fs::path& p, const char* mode) { return File(std::fopen(p.c_str(), mode), &std::fclose); }

// Closing is where buffered writes reach the disk, so its failure is a write failure.
quillet::Expected<void, ModelError> close_file(File& f) {
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) return quillet::Unexpected(io_error(errno));
    return {};
}

// Every model file lives beside its .partial, which is never read by anyone but us.
fs::path partial_path(const fs::path& model_path) {
    fs::path p = model_path;
    p += ".partial";
    return p;
}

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

quillet::Expected<void, ModelError> copy_in_chunks(const fs::path& from, const fs::path& to) {
    File in = open_file(from, "rb");
    if (!in) return quillet::Unexpected(io_error(errno));
    File out = open_file(to, "wb");
    if (!out) return quillet::Unexpected(io_error(errno));
    std::vector<char> buf(COPY_CHUNK);
    while (true) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
        if (n > 0 && std::fwrite(buf.data(), 1, n, out.get()) != n) return quillet::Unexpected(io_error(errno));
        if (n < buf.size()) {
            if (std::ferror(in.get())) return quillet::Unexpected(io_error(errno ? errno : EIO));
            break;
        }
    }
    return close_file(out);
}

std::string range_text(const CatalogueEntry& s) {
    return std::to_string(s.min_bytes) + "-" + std::to_string(s.max_bytes) + " bytes";
}

}  // namespace

quillet::Expected<ModelManager, ModelError> ModelManager::create() {
    if (auto dir = quillet::paths::env_override(MODEL_DIR_VARIABLE)) return ModelManager(*dir);
    return ModelManager(quillet::paths::data_dir() / "models");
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

quillet::Expected<fs::path, ModelError> ModelManager::ensure_downloaded(ModelId id,
                                                                        const DownloadProgress& progress) const {
    const fs::path path = model_path(id);
    if (is_cached(id)) return path;

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return quillet::Unexpected(io_error(ec));

    const auto value = quillet::paths::env_override(BASE_URL_VARIABLE);
    const std::string base = resolve_base_url_from(value ? std::optional(value->string()) : std::nullopt,
                                                   settings_.sources, *settings_.warnings);
    const std::vector<std::string> sources = download_sources(base, settings_.sources);
    ModelError last{ModelError::Http{"no model download source was configured"}};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string url = file_url(sources[i], entry(id).file_name);
        auto fetched = download_from(id, url, progress);
        if (fetched) {
            fs::rename(*fetched, path, ec);
            if (!ec) return path;
            // A cache we cannot write into will not get better from another source.
            remove_quietly(*fetched);
            return quillet::Unexpected(io_error(ec));
        }
        remove_quietly(partial_path(path));
        last = fetched.error();
        if (i + 1 < sources.size()) {
            *settings_.warnings << "warning: model download from " << url << " failed (" << last.display()
                                << ") -- retrying against the next source.\n";
            settings_.warnings->flush();
        }
    }
    return quillet::Unexpected(last);
}

// One attempt against one URL; on success the verified .partial is ready to be renamed.
quillet::Expected<fs::path, ModelError> ModelManager::download_from(ModelId id, const std::string& url,
                                                                    const DownloadProgress& progress) const {
    const fs::path partial = partial_path(model_path(id));
    File file(nullptr, &std::fclose);
    std::optional<ModelError> write_error;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    HttpBodyHandler body;
    body.on_start = [&](std::uint64_t content_length) {
        total = content_length;
        file = open_file(partial, "wb");  // a .partial left by a killed run is simply truncated
        if (!file) write_error = io_error(errno);
        return !write_error;
    };
    body.on_chunk = [&](const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file.get()) != size) {
            write_error = io_error(errno);
            return false;
        }
        done += size;
        if (progress) progress(done, total);
        return true;
    };

    auto got = http_get({url, DOWNLOAD_USER_AGENT, settings_.time_limit}, body);
    if (write_error) return quillet::Unexpected(*write_error);
    if (!got) return quillet::Unexpected(ModelError{ModelError::Http{got.error()}});
    if (auto closed = close_file(file); !closed) return quillet::Unexpected(closed.error());
    if (auto ok = verify(partial, entry(id)); !ok) return quillet::Unexpected(ok.error());
    return partial;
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
    const fs::path path = model_path(*id);
    const fs::path partial = partial_path(path);

    // What is checked is the copy itself, so a source that changes meanwhile cannot slip through.
    auto checked = copy_in_chunks(source, partial);
    if (checked) checked = verify(partial, s);
    if (!checked) {
        remove_quietly(partial);
        const ModelError& e = checked.error();
        if (e.is<ModelError::SizeMismatch>())
            return rejected(who + " changed while it was copied (" + std::to_string(e.as<ModelError::SizeMismatch>().actual) +
                            " bytes copied)");
        if (e.is<ModelError::ShaMismatch>())
            return rejected(who + " has SHA-256 " + e.as<ModelError::ShaMismatch>().actual + ", but the published " +
                            s.file_name + " has " + s.sha256 + "; it is a different or damaged file");
        return quillet::Unexpected(e);
    }
    fs::rename(partial, path, ec);
    if (ec) {
        remove_quietly(partial);
        return quillet::Unexpected(io_error(ec));
    }
    return ImportedModel{*id, path};
}

}  // namespace voice_asr_whisper
