/*
 * Answers whether the base.en model is cached and fetches it if not, opening a fresh ModelManager
 * on each call and turning its errors into plain text.
 */
#include "app/onboarding/gate_model.h"

#include "asr/model_manager.h"

namespace onboarding {

using voice_asr_whisper::ModelId;
using voice_asr_whisper::ModelManager;

bool model_is_cached() {
    auto manager = ModelManager::create();
    return manager && manager->is_cached(ModelId::BaseEn);
}

quillet::Result<void> download_gate_model(const voice_asr_whisper::DownloadProgress& progress) {
    auto manager = ModelManager::create();
    if (!manager) return quillet::fail(manager.error().display());
    // Succeeds without calling progress when the model is already there.
    if (manager->is_cached(ModelId::BaseEn)) return {};
    auto path = manager->ensure_downloaded(ModelId::BaseEn, progress);
    if (!path) return quillet::fail(path.error().display());
    return {};
}

}  // namespace onboarding
