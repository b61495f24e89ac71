// The progress line shown while a model downloads, shared by every command that may fetch one.
#pragma once

#include <ostream>

#include "asr/model_manager.h"

namespace models {

// A progress callback writing "\r  {percent}%  ({done}/{total} bytes)" to `err` whenever the
// whole percentage changes. Nothing is shown while the total is unknown.
voice_asr_whisper::DownloadProgress progress_line(std::ostream& err);

}  // namespace models
