// The one model live dictation cannot start without (base.en), as onboarding sees it.
#pragma once

#include "asr/model_manager.h"
#include "base/error.h"

namespace onboarding {

// True when the model cache can be opened and reports base.en as cached; false on any error.
bool model_is_cached();

// Downloads and verifies base.en unless it is cached, reporting progress through `progress` when
// given; blocks until the download and its verification end. The cache's error is passed on with
// its own text.
quillet::Result<void> download_gate_model(const voice_asr_whisper::DownloadProgress& progress = {});

}  // namespace onboarding
