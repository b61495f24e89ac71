/*
 * Builds a recogniser's settings around a model path and picks the thread count: 2 CPUs give 2
 * threads, 16 give 4.
 */
#include "asr/whisper_asr_config.h"

#include <algorithm>
#include <thread>

namespace voice_asr_whisper {

WhisperAsrConfig::WhisperAsrConfig(std::filesystem::path model)
    : model_path(std::move(model)), n_threads(default_thread_count()) {}

std::int32_t default_thread_count() {
    const unsigned cpus = std::thread::hardware_concurrency();
    if (cpus == 0) return 4;
    return static_cast<std::int32_t>(std::min(cpus, 4u));
}

}  // namespace voice_asr_whisper
