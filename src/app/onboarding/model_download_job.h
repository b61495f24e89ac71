// The speech model's download, run on a thread of its own so that the wizard keeps polling and
// showing progress meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "asr/model_manager.h"
#include "base/error.h"

namespace onboarding {

// Downloads (and verifies) the model, reporting progress as it goes; blocks until done.
using ModelDownloader = std::function<quillet::Result<void>(const voice_asr_whisper::DownloadProgress&)>;

class ModelDownloadJob {
public:
    ModelDownloadJob() = default;
    // A download still running is left to finish on its own: it cannot be interrupted, and the
    // only owner that drops a running job is a wizard that is closing the process.
    ~ModelDownloadJob();
    ModelDownloadJob(const ModelDownloadJob&) = delete;
    ModelDownloadJob& operator=(const ModelDownloadJob&) = delete;

    // Starts `download` on a new thread; false (and nothing started) while one is still running.
    bool start(ModelDownloader download);

    bool running() const { return thread_.joinable(); }
    // Percent of the declared length received so far (0 to 100); nullopt before the server has
    // declared a length.
    std::optional<int> percent() const;
    // Once the download has ended: its result, given exactly once; nullopt otherwise.
    std::optional<quillet::Result<void>> take_result();

    // Whether any job's download is still running in this process (one left behind included).
    static bool any_running();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace onboarding
