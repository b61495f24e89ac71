/*
 * Checks how environment variables override the recogniser's settings. The functions under test
 * take a lookup callback instead of reading the process environment, so each case supplies its own
 * values and no state leaks between tests. An accepted value changes the setting; a rejected one
 * leaves it alone and produces a warning text, which is returned to the caller and compared here
 * word for word.
 */
#include "asr/whisper_engine_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using voice_asr_whisper::EncoderWindow;
using voice_asr_whisper::WhisperAsrConfig;

TEST(WhisperEngineSwitches, ValuesDefaultsAndWarnings) {
    const std::string flash_warning =
        "warning: QUILLET_WHISPER_FLASH_ATTENTION is \"on\", which is not one of 1 (on) or 0 (off) -- using the "
        "default, 1 (on)";
    // The trailing space is part of the value. Matching is exact in case and spacing, and quoting
    // the value in the warning makes such a difference visible.
    const std::string window_warning =
        "warning: QUILLET_WHISPER_ENCODER_WINDOW is \"Adaptive \", which is not one of full or adaptive -- using the "
        "default, full";
    struct Case {
        const char* name;
        std::optional<std::string> flash, window;
        bool want_flash;
        EncoderWindow want_window;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt, true, EncoderWindow::Full, {}},
        {"empty counts as unset", "", "", true, EncoderWindow::Full, {}},
        {"off and adaptive", "0", "adaptive", false, EncoderWindow::Adaptive, {}},
        {"on and full", "1", "full", true, EncoderWindow::Full, {}},
        {"unknown values fall back to the defaults", "on", "Adaptive ", true, EncoderWindow::Full,
         {flash_warning, window_warning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhisperAsrConfig config("/m.bin");
        const std::map<std::string, std::optional<std::string>> env = {
            {"QUILLET_WHISPER_FLASH_ATTENTION", c.flash}, {"QUILLET_WHISPER_ENCODER_WINDOW", c.window}};
        // The configuration is changed in place and only the warnings are returned, the flash
        // attention one before the encoder window one. The lookup answers nullopt for a name
        // outside the map, so a variable that is not listed counts as unset.
        const auto warnings = voice_asr_whisper::apply_engine_switches(
            config, [&](const char* name) { return env.count(name) ? env.at(name) : std::nullopt; });
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(config.flash_attention, c.want_flash);
        EXPECT_EQ(config.encoder_window, c.want_window);
    }
}

// The variable wins over the settings file's choice in both directions; unset, empty or unknown
// leaves the choice.
TEST(WhisperEngineSwitches, TranscribeWhileSpeaking) {
    struct Case {
        const char* name;
        bool configured;
        std::optional<std::string> value;
        bool on;
        std::vector<std::string> warnings;
    };
    // The default named in a warning is the configured choice, not a fixed one: with the setting
    // on it reads "1 (on, from the settings)", otherwise "0 (off)".
    const Case cases[] = {
        {"unset keeps off", false, std::nullopt, false, {}},
        {"unset keeps on", true, std::nullopt, true, {}},
        {"empty counts as unset", true, "", true, {}},
        {"1 turns it on", false, "1", true, {}},
        {"0 turns it off", true, "0", false, {}},
        {"unknown value keeps the choice", true, "yes", true,
         {"warning: QUILLET_TRANSCRIBE_WHILE_SPEAKING is \"yes\", which is not one of 1 (on) or 0 (off) -- using the "
          "default, 1 (on, from the settings)"}},
        {"unknown value, nothing configured", false, "true", false,
         {"warning: QUILLET_TRANSCRIBE_WHILE_SPEAKING is \"true\", which is not one of 1 (on) or 0 (off) -- using "
          "the default, 0 (off)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = voice_asr_whisper::transcribe_while_speaking(c.configured, [&](const char* name) {
            return std::string(name) == "QUILLET_TRANSCRIBE_WHILE_SPEAKING" ? c.value : std::nullopt;
        });
        EXPECT_EQ(choice.on, c.on);
        EXPECT_EQ(choice.warnings, c.warnings);
    }
}

TEST(WhisperEngineSwitches, LongAndControlValuesAreShownSafely) {
    WhisperAsrConfig config("/m.bin");
    const std::string long_value = "\x1b[31m" + std::string(500, 'x');
    const auto warnings = voice_asr_whisper::apply_engine_switches(config, [&](const char* name) {
        return std::string(name) == "QUILLET_WHISPER_ENCODER_WINDOW" ? std::optional(long_value) : std::nullopt;
    });
    // The flash attention variable is unset here and adds no warning. The check has to stop the
    // test on failure, because the next line indexes the list.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "warning: QUILLET_WHISPER_ENCODER_WINDOW is \"\\u{1b}[31m" + std::string(59, 'x') +
                               "\"..., which is not one of full or adaptive -- using the default, full");
}

TEST(WhisperEngineSwitches, LabelNamesBothSwitches) {
    WhisperAsrConfig config("/m.bin");
    EXPECT_EQ(voice_asr_whisper::engine_switches_label(config), "flash attention on, encoder window full");
    // Both fields are moved off their defaults, so the second label shows that the text follows
    // the configuration's current values.
    config.flash_attention = false;
    config.encoder_window = EncoderWindow::Adaptive;
    EXPECT_EQ(voice_asr_whisper::engine_switches_label(config), "flash attention off, encoder window adaptive");
}

}  // namespace
