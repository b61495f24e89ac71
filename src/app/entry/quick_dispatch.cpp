// The commands quillet-voice runs without the desktop program. Only these handlers may be named
// here: each one pulls its code, and the shared libraries it uses, into the quick program.
#include <ostream>

#include "app/cli/parser.h"
#include "app/entry/dispatch.h"
#include "app/entry/routed_run.h"
#include "app/handlers.h"

namespace dispatch {

std::variant<int, NeedsDesktop> run_quick(const std::vector<std::string>& args, std::ostream& out,
                                          std::ostream& err) {
    if (args.empty()) return NeedsDesktop{};  // the agent
    auto parsed = cli::parse(args, out, err);
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) return exit->status;
    const auto& cli = std::get<cli::Cli>(parsed);

    if (auto* t = std::get_if<cli::TranscribeArgs>(&cli.command))
        return run_routed(cli, out, err, [&] { return transcribe::run(*t, cli.verbose); });
    if (auto* m = std::get_if<cli::ModelsArgs>(&cli.command))
        return run_routed(cli, out, err, [&] { return models::run(*m); });
    // A key binding runs this on every press: it must start in a few milliseconds.
    if (auto* p = std::get_if<cli::PttArgs>(&cli.command))
        return run_routed(cli, out, err, [&] { return ptt::run(*p); });
    if (auto* b = std::get_if<cli::BenchArgs>(&cli.command)) {
        if (auto* s = std::get_if<cli::ScoreArgs>(&b->action))
            return run_routed(cli, out, err, [&] { return bench::score::run(*s, cli.verbose); });
    }
    return NeedsDesktop{};
}

}  // namespace dispatch
