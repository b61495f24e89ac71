#include "app/models/download_progress.h"

#include <iomanip>
#include <memory>
#include <optional>

namespace models {

voice_asr_whisper::DownloadProgress progress_line(std::ostream& err) {
    // Shared so that copies of the callback agree on what was last shown.
    auto last = std::make_shared<std::optional<std::uint64_t>>();
    return [&err, last](std::uint64_t done, std::uint64_t total) {
        if (total == 0) return;
        const std::uint64_t percent = done / total * 100 + (done % total) * 100 / total;
        if (*last == percent) return;
        *last = percent;
        err << "\r  " << std::setw(3) << percent << "%  (" << done << "/" << total << " bytes)";
        err.flush();
    };
}

}  // namespace models
