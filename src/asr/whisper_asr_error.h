// Why a whisper recogniser could not be created. Decoding failures are voice_core::AsrError.
#pragma once

#include <filesystem>
#include <string>

namespace voice_asr_whisper {

struct WhisperAsrError {
    enum class Kind { NonUtf8ModelPath, LoadFailed };

    Kind kind = Kind::LoadFailed;
    std::filesystem::path path;
    std::string engine_error;  // LoadFailed: the engine's failure in its debug form

    // "model path is not valid UTF-8 (...): {path}" /
    // "failed to load whisper model at {path}: {engine_error}"
    std::string display() const;
};

}  // namespace voice_asr_whisper
