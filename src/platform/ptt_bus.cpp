/*
 * Translates push-to-talk commands to and from their command-line words and bus method names
 * through one table, and adds the command's word to delivery errors.
 */
#include "platform/ptt_bus.h"

#include <array>
#include <string>
#include <utility>

namespace platform {
namespace {

struct PttNames {
    PttCommand command;
    const char* word;
    const char* method;
};

// Entries must stand in the order of PttCommand's values, because ptt_command_word and
// ptt_method_name index by value. The reverse lookups search instead, matching case exactly:
// "press" is a word, "Press" a method.
constexpr std::array<PttNames, 4> NAMES{{
    {PttCommand::Press, "press", "Press"},
    {PttCommand::Release, "release", "Release"},
    {PttCommand::Toggle, "toggle", "Toggle"},
    {PttCommand::Cancel, "cancel", "Cancel"},
}};

}  // namespace

const char* ptt_command_word(PttCommand c) { return NAMES[static_cast<std::size_t>(c)].word; }
const char* ptt_method_name(PttCommand c) { return NAMES[static_cast<std::size_t>(c)].method; }

std::optional<PttCommand> ptt_command_from_method(std::string_view method) {
    for (const auto& n : NAMES)
        if (method == n.method) return n.command;
    return std::nullopt;
}

std::optional<PttCommand> ptt_command_from_word(std::string_view word) {
    for (const auto& n : NAMES)
        if (word == n.word) return n.command;
    return std::nullopt;
}

quillet::Result<void> deliver_ptt_command(PttCommand command) {
    auto sent = send_ptt_command(command);
    if (!sent)
        return quillet::fail(
            std::move(sent).error().context(std::string("`ptt ") + ptt_command_word(command) + "` was not delivered"));
    return {};
}

}  // namespace platform
