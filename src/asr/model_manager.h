// The model cache: one directory holding the verified model files. A model is fetched over
// HTTPS into a temporary "<file>.<pid>.<random>.partial" of its own beside its final name,
// checked for size and SHA-256, and only then renamed into place, so a file under the model's own
// name is always a complete, verified download (or a copy that passed the same checks on import).
// Beside each verified file, "<file>.verified" remembers its size, time and digest.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

#include "asr/model_error.h"
#include "asr/model_id.h"
#include "asr/model_source.h"
#include "asr/partial_file.h"
#include "base/expected.h"

namespace voice_asr_whisper {

inline constexpr const char* MODEL_DIR_VARIABLE = "QUILLET_WHISPER_MODEL_DIR";
inline constexpr const char* DOWNLOAD_USER_AGENT = "quillet-voice-asr-whisper/0.1";

// Called after every chunk written with (bytes written so far, Content-Length or 0).
using DownloadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct ImportedModel {
    ModelId id;
    std::filesystem::path path;
};

class ModelManager {
public:
    // What the manager downloads and from where. The defaults are the program's own; tests
    // replace them to download small files from a local server.
    struct Settings {
        std::array<CatalogueEntry, 2> catalogue = {ModelId(ModelId::TinyEn).entry(), ModelId(ModelId::BaseEn).entry()};
        ModelSources sources = built_in_sources();
        std::chrono::milliseconds time_limit{std::chrono::seconds(600)};
        std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
        // A download slower than this many bytes per second for `low_speed_time` is given up.
        std::uint32_t low_speed_bytes = 1024;
        std::chrono::seconds low_speed_time{30};
        std::ostream* warnings = &std::cerr;
    };

    // QUILLET_WHISPER_MODEL_DIR (unchanged) when set and not empty, otherwise
    // $XDG_DATA_HOME/quillet/models. Does not create the directory.
    static quillet::Expected<ModelManager, ModelError> create();

    explicit ModelManager(std::filesystem::path dir) : ModelManager(std::move(dir), Settings{}) {}
    ModelManager(std::filesystem::path dir, Settings settings);

    const std::filesystem::path& dir() const { return dir_; }
    const CatalogueEntry& entry(ModelId id) const { return settings_.catalogue[static_cast<std::size_t>(id.value())]; }

    // dir / file name; no disk access.
    std::filesystem::path model_path(ModelId id) const;
    // The file exists and its size is plausible. The digest was checked when it arrived.
    bool is_cached(ModelId id) const;
    // What ModelId::url() says, for this manager's catalogue and sources.
    std::string url(ModelId id) const;

    // The model's path, downloading and verifying it first when it is not cached. Blocks for
    // the whole download (up to the time limit per source), or until `keep_going` says false
    // (asked about once a second): the download is then given up, its partial file removed, and
    // no other source is tried.
    quillet::Expected<std::filesystem::path, ModelError> ensure_downloaded(
        ModelId id, const DownloadProgress& progress = {}, const std::function<bool()>& keep_going = {}) const;

    // Lists the temporary files in the cache and deletes the stale ones (see sweep_partials).
    std::vector<FoundPartial> sweep_partials() const;

    // Copies a model file the user already has into the cache through the same size and
    // SHA-256 checks a download gets. Without `id` the model is recognised by the file's size.
    // A file that is not the published model is refused and nothing is left in the cache.
    quillet::Expected<ImportedModel, ModelError> import_file(const std::filesystem::path& source,
                                                             std::optional<ModelId> id = std::nullopt) const;

private:
    // One attempt against one URL, ending with the verified file renamed into place. `final` is
    // set when the failure is the cache's own, which another source cannot mend.
    quillet::Expected<std::filesystem::path, ModelError> download_from(ModelId id, const std::string& url,
                                                                       const DownloadProgress& progress,
                                                                       const std::function<bool()>& keep_going,
                                                                       bool& final) const;
    // False when a cached file changed since it was verified and no longer has the published
    // digest; it is then deleted (with a warning) so that it is fetched again.
    bool cached_file_intact(ModelId id) const;
    void remember_verified(ModelId id) const;

    std::filesystem::path dir_;
    Settings settings_;
};

}  // namespace voice_asr_whisper
