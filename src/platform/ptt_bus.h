// Push-to-talk commands from outside the process: a desktop's key binding runs
// `quillet-voice ptt press` (and `release`, `toggle`, `cancel`), which calls the running dictation
// instance over the session D-Bus. This header holds the one bus name, object path and interface
// both sides use, the client that sends a command, and the key source that receives them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/raw_key_source.h"

namespace platform {

// The running instance owns this name while it listens for commands. It sits under the same
// placeholder domain as the program's application id.
inline constexpr const char* PTT_BUS_NAME = "invalid.quillet_voice.QuilletVoice.HoldKey";
inline constexpr const char* PTT_OBJECT_PATH = "/invalid/quillet_voice/QuilletVoice/HoldKey";
inline constexpr const char* PTT_INTERFACE = "invalid.quillet_voice.QuilletVoice.HoldKey";

enum class PttCommand { Press, Release, Toggle, Cancel };

// The word typed after `ptt` ("press") and the bus method ("Press").
const char* ptt_command_word(PttCommand c);
const char* ptt_method_name(PttCommand c);
std::optional<PttCommand> ptt_command_from_method(std::string_view method);
std::optional<PttCommand> ptt_command_from_word(std::string_view word);

// How long the command waits for the bus and the instance in total.
inline constexpr std::chrono::milliseconds PTT_TIME_LIMIT{2000};

// Sends one command to the running instance and waits, up to `limit` in all, for its answer.
// Fails with a message for the person who ran the command: nothing is running, the bus cannot be
// reached, the instance refused or did not answer in time.
quillet::Result<void> send_ptt_command(PttCommand command, std::chrono::milliseconds limit = PTT_TIME_LIMIT);

// send_ptt_command as the `ptt` command runs it, a failure saying which command was not delivered
// ("`ptt press` was not delivered: ...").
quillet::Result<void> deliver_ptt_command(PttCommand command);

// The key source that receives the commands: owns PTT_BUS_NAME on the session bus from `start`
// and turns each command from a process of the same user into the hold key's own events (toggle
// is a press followed by a release). Starting fails when another instance already owns the name.
std::unique_ptr<RawKeySource> make_ptt_key_source();

}  // namespace platform
