/*
 * Reads user switches through a lookup function and applies them over values already chosen.
 * Accepted values overwrite a setting, while others leave it alone and add a warning that is
 * returned to the caller, not printed. Because the lookup is a parameter, the parsing works with
 * any source of values; recogniser_settings is where the real process environment is plugged in.
 */
#include "asr/whisper_engine_switches.h"

#include <cstdlib>

#include "base/debug_quote.h"
#include "base/utf8.h"

namespace voice_asr_whisper {
namespace {

// The environment is outside input: a pasted paragraph is shown by its start only.
constexpr std::size_t SHOWN_VALUE_CHARS = 64;

// The limit counts code points, not bytes, so the cut cannot split a multi-byte character. The
// dots stand outside the quotes to show that they are not part of the value.
std::string shown_value(const std::string& value) {
    std::vector<char32_t> cps = quillet::utf8::decode(value);
    if (cps.size() <= SHOWN_VALUE_CHARS) return quillet::debug_quoted(value);
    cps.resize(SHOWN_VALUE_CHARS);
    return quillet::debug_quoted(quillet::utf8::encode(cps)) + "...";
}

std::string unknown_value(const char* name, const std::string& value, const char* accepted, const char* fallback) {
    return std::string("warning: ") + name + " is " + shown_value(value) + ", which is not one of " + accepted +
           " -- using the default, " + fallback;
}

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        // The result is copied into a string because the storage getenv points to may change when
        // the environment is modified.
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
}

std::vector<std::string> apply_engine_switches(WhisperAsrConfig& config, const EnvLookup& env) {
    std::vector<std::string> warnings;
    // Values are matched exactly: "true" or "1 " gives a warning and leaves the field unchanged.
    if (auto v = env(FLASH_ATTENTION_VAR); v && !v->empty()) {
        if (*v == "1") {
            config.flash_attention = true;
        } else if (*v == "0") {
            config.flash_attention = false;
        } else {
            warnings.push_back(unknown_value(FLASH_ATTENTION_VAR, *v, "1 (on) or 0 (off)", "1 (on)"));
        }
    }
    // Handled independently of the first switch, so both can be applied, or both can warn, in one
    // call.
    if (auto v = env(ENCODER_WINDOW_VAR); v && !v->empty()) {
        if (*v == "full") {
            config.encoder_window = EncoderWindow::Full;
        } else if (*v == "adaptive") {
            config.encoder_window = EncoderWindow::Adaptive;
        } else {
            warnings.push_back(unknown_value(ENCODER_WINDOW_VAR, *v, "full or adaptive", "full"));
        }
    }
    return warnings;
}

WhileSpeakingChoice transcribe_while_speaking(bool configured, const EnvLookup& env) {
    // Starting from the configured choice means that an unset, empty or unaccepted variable needs
    // no further handling.
    WhileSpeakingChoice choice{configured, {}};
    if (auto v = env(TRANSCRIBE_WHILE_SPEAKING_VAR); v && !v->empty()) {
        if (*v == "1") {
            choice.on = true;
        } else if (*v == "0") {
            choice.on = false;
        } else {
            // The fallback named here follows the configured choice, so the warning states what
            // will really be used.
            choice.warnings.push_back(unknown_value(TRANSCRIBE_WHILE_SPEAKING_VAR, *v, "1 (on) or 0 (off)",
                                                    configured ? "1 (on, from the settings)" : "0 (off)"));
        }
    }
    return choice;
}

RecogniserSettings recogniser_settings(std::filesystem::path model) {
    // The config is built first because the switches are applied on top of its defaults.
    RecogniserSettings s{WhisperAsrConfig(std::move(model)), {}};
    s.warnings = apply_engine_switches(s.config, process_environment());
    return s;
}

std::string engine_switches_label(const WhisperAsrConfig& config) {
    return std::string("flash attention ") + (config.flash_attention ? "on" : "off") + ", encoder window " +
           (config.encoder_window == EncoderWindow::Adaptive ? "adaptive" : "full");
}

}  // namespace voice_asr_whisper
