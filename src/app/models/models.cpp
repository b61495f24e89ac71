/*
 * Carries out the `models` command: print the cache directory, import a file, download a model, or
 * list the catalogue. run creates the manager for the real cache and passes it with the standard
 * streams to run_with, which picks one action. Results go to `out`, download progress goes to
 * `err`, and failures travel back as errors with the attempted step on top. Listing also changes
 * the disk, because it sweeps leftover partial files.
 */
#include "app/models/models_command.h"

#include <iomanip>
#include <iostream>

#include "app/handlers.h"
#include "app/models/download_progress.h"
#include "asr/model_source.h"
#include "app/pipeline/speech_pipeline.h"

namespace models {
namespace {

using voice_asr_whisper::ModelId;
using voice_asr_whisper::ModelManager;

// Puts the attempted step above the model error's text, so the printed chain reads from the
// general to the specific.
quillet::Error wrap(const std::string& context, const voice_asr_whisper::ModelError& e) {
    return quillet::Error(context).caused_by(e.display());
}

void list(const ModelManager& manager, std::ostream& out) {
    out << "model cache directory: " << manager.dir().string() << "\n\n";
    for (ModelId id : ModelId::ALL) {
        const auto& entry = manager.entry(id);
        // Resolved before the row is written, so a base-URL warning never lands inside it.
        const std::string url = voice_asr_whisper::url_for_display(manager.url(id));
        // std::left stays in force until changed, hence the std::right after the padded columns,
        // while setw covers only the next item. Sizes are whole decimal megabytes rounded down:
        // 77,900,000 bytes shows as 77.
        out << "  " << std::left << std::setw(20) << entry.file_name << " " << std::setw(12)
            << (manager.is_cached(id) ? "cached" : "not cached") << std::right << " expected size "
            << entry.min_bytes / 1000000 << "-" << entry.max_bytes / 1000000 << " MB   " << url << "\n";
    }
    // Leftovers of interrupted downloads and imports: the stale ones are removed on the way.
    for (const auto& p : manager.sweep_partials()) {
        // The process number is read only for a partial that is not stale, so the sweep must
        // supply one for each of those. `removed` matters only for stale ones.
        out << "  " << p.path.filename().string() << "  ";
        if (!p.stale)
            out << "partial download in progress (process " << *p.pid << ")\n";
        else if (p.removed)
            out << "stale partial download, removed\n";
        else
            out << "stale partial download, could not be removed\n";
    }
    out << "\nDownload one with: quillet-voice models --download tiny.en|base.en\n";
}

// A cached model returns success at once, without starting a download.
quillet::Result<void> download(const ModelManager& manager, ModelId id, std::ostream& out, std::ostream& err) {
    const std::string& file = manager.entry(id).file_name;
    if (manager.is_cached(id)) {
        out << file << " already cached at " << manager.model_path(id).string() << "\n";
        return {};
    }
    const std::string url = voice_asr_whisper::url_for_display(manager.url(id));
    out << "downloading " << file << " from " << url << " ...\n";
    // Progress goes to the other stream, so this line must be flushed to appear before the first
    // percentage.
    out.flush();
    auto path = manager.ensure_downloaded(id, progress_line(err));
    if (!path) return quillet::fail(wrap("downloading " + file, path.error()));
    // The progress line ends without a newline, so the leading \n moves "done" off it instead of
    // writing over the percentage.
    out << "\ndone: " << path->string() << "\n";
    return {};
}

// Without a model argument the id stays empty and import_file gets no hint of which model the file
// should be.
quillet::Result<void> import(const ModelManager& manager, const std::filesystem::path& source,
                             std::optional<cli::ModelArg> model, std::ostream& out) {
    std::optional<ModelId> id;
    if (model) id = pipeline::model_id(*model);
    out << "importing " << source.string() << " ...\n";
    out.flush();
    auto imported = manager.import_file(source, id);
    if (!imported) return quillet::fail(wrap("importing " + source.string(), imported.error()));
    out << "done: " << imported->path.string() << "\n";
    return {};
}

}  // namespace

// The order of the tests is the precedence: with both a path request and a download set, only the
// directory is printed. With none set, the catalogue is listed.
quillet::Result<void> run_with(const cli::ModelsArgs& args, const ModelManager& manager, std::ostream& out,
                               std::ostream& err) {
    if (args.path) {
        out << manager.dir().string() << "\n";
        return {};
    }
    if (args.import_file) return import(manager, *args.import_file, args.import_model, out);
    if (args.download) return download(manager, pipeline::model_id(*args.download), out, err);
    list(manager, out);
    return {};
}

quillet::Result<void> run(const cli::ModelsArgs& args) {
    auto manager = ModelManager::create();
    if (!manager) return quillet::fail(wrap("resolving the whisper model cache directory", manager.error()));
    auto result = run_with(args, *manager, std::cout, std::cerr);
    // Flushed on success and failure alike, before the caller can print the error, so normal
    // output comes first.
    std::cout.flush();
    return result;
}

}  // namespace models
