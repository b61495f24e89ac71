#include "asr/whisper_asr_error.h"

#include "base/utf8.h"

namespace voice_asr_whisper {

std::string WhisperAsrError::display() const {
    // The path may hold bytes that are not UTF-8; show them replaced rather than emit bad text.
    const std::string shown = quillet::utf8::encode(quillet::utf8::decode(path.string()));
    switch (kind) {
        case Kind::NonUtf8ModelPath:
            return "model path is not valid UTF-8 (the whisper.cpp engine opens models by UTF-8 path only): " + shown;
        case Kind::LoadFailed:
            break;
    }
    return "failed to load whisper model at " + shown + ": " + engine_error;
}

}  // namespace voice_asr_whisper
