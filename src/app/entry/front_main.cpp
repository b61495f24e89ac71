// quillet-voice: the program users and desktops run. A key binding runs `quillet-voice ptt press`
// on every press of the hold key, and the time until dictation hears it is the start of what the
// user says; so this program loads nothing but the C and C++ runtime and the D-Bus client library,
// delivers that form of the command itself, and becomes quillet-voice-cli (found beside it) for
// every other command line. quillet-voice-cli in turn becomes quillet-voice-desktop for the
// commands that need the desktop; each step replaces the process, keeping its identifier.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/ptt_bus.h"

namespace {

constexpr const char* CLI_PROGRAM_NAME = "quillet-voice-cli";

// The command a key binding runs: exactly `ptt WORD`. Any other spelling (options, help, a
// mistyped word) is left to quillet-voice-cli, which parses and answers it in full.
std::optional<platform::PttCommand> binding_command(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "ptt") return std::nullopt;
    return platform::ptt_command_from_word(argv[2]);
}

int print_failure(const quillet::Error& e) {
    std::fprintf(stderr, "Error: %s\n", e.chain().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto command = binding_command(argc, argv)) {
        auto delivered = platform::deliver_ptt_command(*command);
        return delivered ? 0 : print_failure(delivered.error());
    }
    auto self = platform::current_exe();
    if (!self) return print_failure(quillet::Error("cannot find this program's own path").caused_by(self.error()));
    const auto cli = self->parent_path() / CLI_PROGRAM_NAME;
    return print_failure(quillet::Error("cannot start " + cli.string())
                    .caused_by(platform::become_program(cli, std::vector<std::string>(argv + 1, argv + argc))));
}
