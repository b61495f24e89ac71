// A structural check of a ggml whisper model file before the engine reads it.
//
// whisper.cpp reads model files without checking for a short file: a model cut off inside its
// vocabulary makes it read uninitialised lengths, one cut off after the vocabulary loads as an
// "empty model for testing" with garbage weights, and one cut off inside its last tensor loads as
// if complete. A damaged header is worse: the engine allocates its tensors from the header's
// dimensions before reading any weight, and aborts the process when that fails. Walking the
// layout against the header first turns every such file into a load error.
#pragma once

#include <filesystem>
#include <string>

#include "base/expected.h"

namespace voice_asr_whisper {

// Ok when the file has the ggml magic, plausible dimensions and a weight type the engine knows, a
// complete vocabulary, exactly the tensors the header's dimensions call for (each once, with the
// shape and size the engine will allocate for it) with all their data, and nothing after the last
// tensor. Otherwise a short reason ("truncated in the vocabulary", "missing tensor '...'", ...).
quillet::Expected<void, std::string> check_model_file(const std::filesystem::path& path);

}  // namespace voice_asr_whisper
