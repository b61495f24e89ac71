#include "asr/whisper_asr_config.h"

#include <algorithm>
#include <thread>

#include "platform/processors.h"

namespace voice_asr_whisper {

WhisperAsrConfig::WhisperAsrConfig(std::filesystem::path model)
    : model_path(std::move(model)), n_threads(default_thread_count()) {}

std::int32_t default_thread_count() {
    // The machine's count would be wrong under an affinity mask: the engine's threads wait for one
    // another by spinning, and more of them than the processors they share make a decode many
    // times slower.
    const unsigned cpus = platform::usable_processors().value_or(std::thread::hardware_concurrency());
    if (cpus == 0) return 4;
    return static_cast<std::int32_t>(std::min(cpus, 4u));
}

}  // namespace voice_asr_whisper
