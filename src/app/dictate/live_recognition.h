// Recognising an utterance while it is spoken: the recogniser thread takes the take's audio as it
// arrives, cuts it at the speaker's pauses and recognises each finished piece in the background,
// so that at the release only the last piece is left. The pieces' words are joined; the caller
// normalizes the whole text once.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/dictate/live_take.h"
#include "app/dictate/worker_messages.h"
#include "core/asr.h"

namespace dictate {

// The prompt for the next piece: the end of the text recognised so far, at most PROMPT_BYTES and
// starting at a word. About a sentence carries the spelling and punctuation on; the engine's
// working memory for its first decoder pass grows with the prompt's tokens (measured: about 4 MB
// for 100 bytes, 38 MB for 600 on the smallest test model), and stays grown.
inline constexpr std::size_t PROMPT_BYTES = 120;
std::string piece_prompt(const std::string& so_far);

struct LiveOutcome {
    enum class End { Released, Cancelled };
    End end = End::Cancelled;
    // Released: the recording's own failure, or the first recognition failure.
    std::optional<std::string> recording_failure;
    std::optional<voice_core::AsrError> error;
    voice_core::LocalTranscript transcript;  // the pieces' words joined, in order
    std::uint64_t samples = 0;               // captured in all
    std::uint64_t early_samples = 0;         // whose recognition had ended at the release
    WorkerDuration capture{};
    // From the release to the joined text: the rest of a recognition under way at the release
    // included.
    WorkerDuration after_release{};
};

// Follows `take` until the recorder ends it, or until `stopping` is set (then Cancelled).
LiveOutcome recognise_while_speaking(LiveTake& take, voice_core::LocalAsr& recogniser,
                                     const std::atomic<bool>& stopping);

}  // namespace dictate
