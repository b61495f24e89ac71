// The engine switches a user can set from the environment, read in one place so that every
// command that recognises speech (and the dictation worker) builds its recogniser alike:
//   QUILLET_WHISPER_FLASH_ATTENTION  1 (on, the default) or 0 (off)
//   QUILLET_WHISPER_ENCODER_WINDOW   full (the default) or adaptive
// and, beside them, the one that decides how live dictation hands its audio to the recogniser:
//   QUILLET_TRANSCRIBE_WHILE_SPEAKING  1 (on) or 0 (off), over the settings file's choice
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "asr/whisper_asr_config.h"

namespace voice_asr_whisper {

inline constexpr const char* FLASH_ATTENTION_VAR = "QUILLET_WHISPER_FLASH_ATTENTION";
inline constexpr const char* ENCODER_WINDOW_VAR = "QUILLET_WHISPER_ENCODER_WINDOW";
inline constexpr const char* TRANSCRIBE_WHILE_SPEAKING_VAR = "QUILLET_TRANSCRIBE_WHILE_SPEAKING";

// The value of an environment variable, or nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Sets `flash_attention` and `encoder_window` from the two variables. An unset or empty variable
// leaves its field as it is (the default, for a config fresh from its constructor); so does a value
// that is not accepted, which also yields a warning line (without line feed) naming the accepted
// values, for the caller to print.
std::vector<std::string> apply_engine_switches(WhisperAsrConfig& config, const EnvLookup& env);

// Whether to recognise an utterance in pieces while it is spoken: the variable when it is 1 or 0,
// otherwise `configured` (the settings file's choice, off when there is none); a value that is not
// accepted also yields a warning line, as for the engine switches.
struct WhileSpeakingChoice {
    bool on = false;
    std::vector<std::string> warnings;
};
WhileSpeakingChoice transcribe_while_speaking(bool configured, const EnvLookup& env);

// The recogniser settings every speech command starts from: the defaults for `model` with the
// process environment's switches applied, and the warnings that produced.
struct RecogniserSettings {
    WhisperAsrConfig config;
    std::vector<std::string> warnings;
};
RecogniserSettings recogniser_settings(std::filesystem::path model);

// The switches in words, as --verbose, the diagnostics bundle and the bench label show them:
// "flash attention on, encoder window full".
std::string engine_switches_label(const WhisperAsrConfig& config);

}  // namespace voice_asr_whisper
