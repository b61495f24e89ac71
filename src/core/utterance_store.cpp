/*
 * Gates the ring buffer behind a flag, so audio taken once cannot be taken again until start()
 * clears it and arms anew.
 */
#include "core/utterance_store.h"

namespace voice_core {

void UtteranceStore::start() {
    buffer_.reset();
    armed_ = true;
}

quillet::Expected<std::vector<std::int16_t>, AsrError> UtteranceStore::take_for_decode() {
    if (!armed_) return quillet::Unexpected(AsrError::not_started());
    if (buffer_.total_written() == 0) return quillet::Unexpected(AsrError::no_audio());
    armed_ = false;
    return buffer_.replay();
}

}  // namespace voice_core
