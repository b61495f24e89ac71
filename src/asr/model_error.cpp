/*
 * Turns the alternative held in a ModelError into user text by its type, and into a short name by
 * its position in the variant.
 */
#include "asr/model_error.h"

#include <type_traits>

namespace voice_asr_whisper {

std::string ModelError::display() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // The branches must be `if constexpr`: members such as `text` exist in one alternative
            // only, so the others must be discarded for each T.
            if constexpr (std::is_same_v<T, NoCacheDir>) {
                return "could not resolve a platform data dir for the model cache; set QUILLET_WHISPER_MODEL_DIR or "
                       "pass an explicit path";
            } else if constexpr (std::is_same_v<T, Io>) {
                return "model cache I/O error: " + e.error;
            } else if constexpr (std::is_same_v<T, Http>) {
                return "model download failed: " + e.text;
            } else if constexpr (std::is_same_v<T, SizeMismatch>) {
                return "downloaded model size " + std::to_string(e.actual) + " bytes is outside the expected range (" +
                       std::to_string(e.expected_range.first) + ", " + std::to_string(e.expected_range.second) +
                       "); download was likely truncated or corrupted";
            } else if constexpr (std::is_same_v<T, ShaMismatch>) {
                // "It was deleted" relies on download_from, whose PartialFile removes the file
                // when dropped uncommitted; import_file rewords this error as ImportRejected.
                return "downloaded model SHA-256 mismatch: expected " + e.expected + ", got " + e.actual +
                       "; refusing to use this file (it was deleted). This means either a corrupted download or a "
                       "substituted file -- do not retry blindly, verify the source.";
            } else {
                return "model file not imported: " + e.reason;
            }
        },
        value);
}

const char* ModelError::debug_name() const {
    // Must keep the order of Value's alternatives: ShaMismatch is fifth, so index() 4 picks the
    // fifth name. Reordering only one list would still compile.
    static constexpr const char* NAMES[] = {"NoCacheDir", "Io", "Http", "SizeMismatch", "ShaMismatch",
                                            "ImportRejected"};
    return NAMES[value.index()];
}

}  // namespace voice_asr_whisper
