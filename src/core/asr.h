// The contract between the audio side and speech recognition. A recogniser takes one utterance
// of 16 kHz mono PCM16 at a time: start_utterance, any number of feed_pcm calls, then finalize.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"

namespace voice_core {

// One recognised word. `word` has no surrounding white space and is never empty.
struct WordConfidence {
    std::string word;
    float confidence = 0.0f;  // 0..1; the whisper recogniser uses the mean of its tokens' probabilities

    bool operator==(const WordConfidence&) const = default;
};

struct LocalTranscript {
    std::string text;
    std::vector<WordConfidence> words;  // spoken order; the normalizer works from these, not `text`
    std::string language;               // "en", or "unknown" when none could be determined

    bool operator==(const LocalTranscript&) const = default;
};

struct AsrError {
    enum class Kind { NotStarted, NoAudio, Engine, Abandoned };

    Kind kind = Kind::Engine;
    std::string message;  // the engine's own message, for Engine only

    static AsrError not_started() { return {Kind::NotStarted, {}}; }
    static AsrError no_audio() { return {Kind::NoAudio, {}}; }
    static AsrError engine(std::string message) { return {Kind::Engine, std::move(message)}; }
    static AsrError abandoned() { return {Kind::Abandoned, {}}; }

    // "finalize() called before start_utterance()" / "finalize() called with no audio fed" /
    // "ASR engine error: {message}" / "recognition given up: its result was no longer wanted"
    std::string display() const;

    bool operator==(const AsrError&) const = default;
};

// What a recogniser supports. Nothing in the program reads the flags; they describe the
// recogniser for diagnostics.
struct AsrCaps {
    std::vector<std::string> languages;  // "auto" for multilingual models, "en" for English-only
    bool streaming = false;              // decodes while audio is still arriving
    bool partial_results = false;        // calls the partial-result callback
    bool word_confidence = false;        // fills WordConfidence::confidence from the engine
};

// A provisional transcript during an utterance. No recogniser in the program produces one yet.
struct PartialResult {
    std::string text;
};

// Must be safe to move to, and call from, another thread.
using PartialResultCallback = std::function<void(PartialResult)>;

class LocalAsr {
public:
    virtual ~LocalAsr() = default;

    virtual AsrCaps caps() const = 0;

    // Arms the recogniser and empties its sample store, from either state; restarting discards
    // whatever was fed before.
    virtual void start_utterance() = 0;

    // Appends samples to the store. Never fails; an empty slice changes nothing.
    virtual void feed_pcm(std::span<const std::int16_t> samples) = 0;

    // NotStarted when not armed; NoAudio (staying armed) when nothing was fed; otherwise disarms
    // and decodes the stored audio, reporting an engine failure as Engine.
    virtual quillet::Expected<LocalTranscript, AsrError> finalize() = 0;

    // Text said just before the audio of the next finalize (an earlier part of the same
    // utterance), for the recogniser to continue from: spelling, casing and punctuation carry on
    // across the join. It applies to the next finalize only. A recogniser may ignore it.
    virtual void set_prompt(std::string text) { (void)text; }

    // The next finalize's audio is one piece of a longer utterance, cut at a pause while it was
    // spoken (and prompted with the text before it): a recogniser may size its work to the piece
    // alone instead of to a whole utterance. It applies to the next finalize only.
    virtual void mark_piece() {}

    // Asked now and then during the next finalize, on the thread that called it: once it answers
    // true the recogniser may give the decode up, and finalize then fails with Abandoned. For a
    // result that may stop being wanted while it is worked on. It applies to the next finalize only.
    virtual void set_abandon_check(std::function<bool()> check) { (void)check; }

    // Optional; no caller installs one today.
    virtual void set_partial_result_callback(PartialResultCallback callback) { partial_ = std::move(callback); }

protected:
    PartialResultCallback partial_;
};

}  // namespace voice_core
