// Choices shared by the command line and the settings file, kept below both so that settings
// does not depend on the command-line parser: a value either accepts is one the other accepts.
#pragma once

namespace common {

// The two speech models; "tiny.en" / "base.en" on the command line and in settings.txt.
enum class ModelArg { TinyEn, BaseEn };
const char* model_arg_value(ModelArg m);  // "tiny.en" / "base.en"
const char* model_arg_debug(ModelArg m);  // "TinyEn" / "BaseEn"

// How a dictation session is driven: hold to talk, or press once to start and once to stop.
enum class DictateMode { Ptt, Toggle };

// Where the hold key's presses come from: decided from the session (Auto: the X11 keyboard on
// an X11 desktop, the `ptt` command on Wayland), the X11 keyboard, the `quillet-voice ptt`
// command run by a desktop's key binding, or the keyboards under /dev/input read directly.
// "auto", "x11", "ptt", "evdev" on the command line and in settings.txt.
enum class HoldKeySource { Auto, X11, Ptt, Evdev, Portal };
const char* hold_key_source_value(HoldKeySource s);  // "auto" / "x11" / "ptt" / "evdev" / "portal"
const char* hold_key_source_debug(HoldKeySource s);  // "Auto" / "X11" / "Ptt" / "Evdev" / "Portal"

}  // namespace common
