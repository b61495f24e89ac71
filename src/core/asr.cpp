/*
 * Words an AsrError for display; only an engine failure includes the stored message.
 */
#include "core/asr.h"

namespace voice_core {

std::string AsrError::display() const {
    switch (kind) {
        case Kind::NotStarted:
            return "finalize() called before start_utterance()";
        case Kind::NoAudio:
            return "finalize() called with no audio fed";
        case Kind::Abandoned:
            return "recognition given up: its result was no longer wanted";
        case Kind::Engine:
            // Leaves the switch for the return below, which adds the message.
            break;
    }
    return "ASR engine error: " + message;
}

}  // namespace voice_core
