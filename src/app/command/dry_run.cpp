/*
 * Takes one utterance through grammar match, slot conversion and target resolution, writing each
 * stage's outcome to the given stream as it goes. The cleaned option lists serve twice: as the
 * grammar's context and as the source of the map the executor resolves against. A rejected
 * utterance ends the report early with success, while a slot that cannot be converted returns an
 * error after the match has been printed. A bound target leads on to the gate decision, and
 * resolve is the one call made on the executor.
 */
#include "app/command/dry_run.h"

#include <cstdio>
#include <memory>

#include "act/gate.h"
#include "act/mock_desktop_executor.h"
#include "app/command/debug_quote.h"
#include "app/command/slot_conversion.h"
#include "base/utf8.h"
#include "intent/grammar.h"

namespace command {
namespace {

const char* const NOTHING_EXECUTED_TOKEN = "  [dry run -- no Authorized token was minted, nothing was executed]";

void print_gate(voice_act::Tier tier, std::ostream& out) {
    using voice_act::GateDecision;
    // A dry run never hears an answer: it asks at 0 elapsed with no response, so T2 always
    // prints the confirmation prompt it would show.
    const auto decision = voice_act::decide(tier, voice_act::CONFIRM_TIMEOUT, std::chrono::nanoseconds{0},
                                            voice_act::ConfirmResponse::NoneYet);
    // Each case only writes text, so even an EXECUTE decision leads to no further call; the token
    // line after the two executing decisions tells the reader so.
    switch (decision) {
        case GateDecision::Execute:
            out << "gate decision: EXECUTE (T0 auto-execute, or a T2 confirmed within the timeout)\n"
                << NOTHING_EXECUTED_TOKEN << "\n";
            break;
        case GateDecision::ExecuteAndAnnounce:
            out << "gate decision: EXECUTE_AND_ANNOUNCE (T1 -- disruptive-but-recoverable)\n"
                << NOTHING_EXECUTED_TOKEN << "\n";
            break;
        case GateDecision::Denied:
            out << "gate decision: DENIED -- NOTHING EXECUTED.\n";
            break;
        case GateDecision::NeverAllowed:
            out << "gate decision: NEVER_ALLOWED (T3) -- NOTHING EXECUTED, unconditionally.\n";
            break;
        // The timeout's count is printed with a literal "s" after it, so the sentence holds only
        // while CONFIRM_TIMEOUT is kept in seconds.
        case GateDecision::RequireConfirm:
            out << "gate decision: REQUIRE_CONFIRM (T2 -- consequential)\n"
                << "  a real run would show a HUD confirm prompt (\"say yes / no\") and default-deny after "
                << voice_act::CONFIRM_TIMEOUT.count() << "s with no response -- NOTHING EXECUTED.\n";
            break;
    }
}

// Only a bound outcome goes on to print_gate, with the tier stored in that outcome. The other two
// print a gate line of their own and never ask the gate.
void print_resolution(const voice_act::Resolution& resolution, std::ostream& out) {
    using voice_act::Resolution;
    if (auto* bound = std::get_if<Resolution::Bound>(&resolution.value)) {
        out << "resolve()  : BOUND\n"
            << "  target     : id=" << debug_option(bound->target_id) << " label=" << debug_option(bound->target_label)
            << " secure=" << (bound->secure ? "true" : "false") << "\n"
            << "  effective tier: " << voice_act::tier_name(bound->tier) << "\n\n";
        print_gate(bound->tier, out);
    } else if (auto* tied = std::get_if<Resolution::NeedsDisambiguation>(&resolution.value)) {
        out << "resolve()  : NEEDS DISAMBIGUATION (" << tied->candidates.size() << " near-tied candidates)\n";
        for (const auto& c : tied->candidates)
            out << "  - " << debug_quote(c.label) << "  role=" << voice_act::role_name(c.role) << "  id=" << c.id
                << "\n";
        out << "\ngate decision: PENDING (HUD would list exactly these candidates and wait for a pick) -- NOTHING "
               "EXECUTED.\n";
    } else {
        // This branch relies on the variant having just three alternatives: a fourth would land
        // here and make std::get throw std::bad_variant_access.
        const auto& refused = std::get<Resolution::Refused>(resolution.value);
        out << "resolve()  : REFUSED -- reason = " << voice_act::refusal_reason_name(refused.reason) << "\n\n"
            << "gate decision: REFUSED -- NOTHING EXECUTED.\n";
    }
}

}  // namespace

// Order and duplicates are kept: {" Slack ", "", "Mail"} becomes {"Slack", "Mail"}.
std::vector<std::string> clean_list(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    for (const auto& piece : pieces) {
        auto trimmed = quillet::utf8::trim(piece);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

voice_act::ActionableMap build_actionable_map(const std::vector<std::string>& apps,
                                              const std::vector<std::string>& labels,
                                              const std::vector<std::string>& shortcuts) {
    voice_act::ActionableMap map;
    // Numbering restarts for each list and the prefix keeps the ids apart: two apps and one label
    // give app-0, app-1 and el-0. A name repeated within a list stays as separate entries with
    // different ids.
    auto add = [&](const std::vector<std::string>& names, const char* prefix, voice_act::ElementRole role) {
        for (std::size_t i = 0; i < names.size(); ++i)
            map.push_back({prefix + std::to_string(i), names[i], false, false, role});
    };
    add(apps, "app-", voice_act::ElementRole::App);
    add(labels, "el-", voice_act::ElementRole::Button);
    add(shortcuts, "sc-", voice_act::ElementRole::Shortcut);
    return map;
}

quillet::Result<void> dry_run(const cli::CommandArgs& args, std::ostream& out) {
    // Cleaning happens before anything is numbered, so ids count only the pieces that were kept:
    // for the apps "" and "Slack", Slack gets app-0.
    voice_intent::CommandContext context{clean_list(args.apps), clean_list(args.labels), clean_list(args.shortcuts)};

    out << "=== DRY RUN -- no application, window, or OS state will be changed ===\n"
        << "utterance : " << debug_quote(args.utterance) << "\n"
        << "known_apps      : " << debug_list(context.known_apps) << "\n"
        << "known_elements  : " << debug_list(context.known_elements) << "\n"
        << "known_shortcuts : " << debug_list(context.known_shortcuts) << "\n\n";

    auto matched = voice_intent::match_utterance(args.utterance, context);
    if (!matched) {
        out << "stage 1 (grammar) : REJECTED -- reason = " << voice_intent::display(matched.error()) << "\n\n"
            << "result: REJECTED. Nothing was matched, nothing was resolved, nothing was executed.\n";
        return {};
    }
    char confidence[32];
    // A confidence of 0.9 prints as 0.90. Passing the buffer's size makes snprintf cut a longer
    // text short instead of writing past the 32 bytes.
    std::snprintf(confidence, sizeof confidence, "%.2f", static_cast<double>(matched->confidence));
    out << "stage 1 (grammar) : MATCHED\n"
        << "  schema_id  : " << matched->schema_id << "\n"
        << "  match stage: " << voice_intent::match_stage_name(matched->stage) << "\n"
        << "  confidence : " << confidence << "\n\n";

    auto slots = convert_slots(matched->slots);
    // By now the heading and stage 1 are already in the output, so on this path the report stops
    // without a resolve section or a closing line.
    if (!slots) return quillet::fail(std::move(slots.error()));
    voice_act::ActionInstance action{std::string(matched->schema_id), std::move(*slots)};

    // Uses the context's lists, not the raw arguments, so the grammar and the executor work from
    // the same names.
    const auto map = build_actionable_map(context.known_apps, context.known_elements, context.known_shortcuts);
    auto journal = std::make_shared<voice_act::UndoJournal>();
    voice_act::MockDesktopExecutor executor(journal);
    print_resolution(executor.resolve(action, map), out);

    // Reached after every resolve outcome, refused and tied ones included; a grammar rejection has
    // returned before this point.
    out << "\n=== dry run complete -- no application, window, or OS state was changed ===\n";
    return {};
}

}  // namespace command
