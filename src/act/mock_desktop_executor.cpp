/*
 * Turns an action and the map of targets into a Resolution: bound, refused or in need of
 * disambiguation. The schema decides the path: an action without a lookup binds at once, any other
 * takes its query from a slot and goes through fuzzy label matching. Each bound result gets its
 * tier from effective_tier, and a target reaches that step only after the secure check.
 */
#include "act/mock_desktop_executor.h"

#include <vector>

#include "act/candidate_matching.h"
#include "act/escalation.h"

namespace voice_act {
namespace {

Resolution refused(const ActionSchema& schema, RefusalReason reason) {
    return {Resolution::Refused{std::string(schema.id), reason}};
}

// The text of the first slot of the kind the action's lookup needs.
const std::string* target_text(const ActionInstance& action, ElementRole role) {
    // The pointer returned refers into the action's own slots, so it is valid only while the
    // action lives unchanged. Roles other than App and Shortcut all read an ElementRef.
    for (const auto& slot : action.slots) {
        if (role == ElementRole::App) {
            if (auto* s = std::get_if<SlotValue::AppRef>(&slot.value)) return &s->text;
        } else if (role == ElementRole::Shortcut) {
            if (auto* s = std::get_if<SlotValue::ShortcutName>(&slot.value)) return &s->text;
        } else if (auto* s = std::get_if<SlotValue::ElementRef>(&slot.value)) {
            return &s->text;
        }
    }
    return nullptr;
}

}  // namespace

MockDesktopExecutor::MockDesktopExecutor(std::shared_ptr<UndoJournal> journal) : journal_(std::move(journal)) {}

Resolution MockDesktopExecutor::resolve(const ActionInstance& action, const ActionableMap& map) {
    const ActionSchema* schema = find_action_schema(action.action);
    if (!schema) return {Resolution::Refused{action.action, RefusalReason::NotRegistered}};
    if (!schema->lookup) return trivial_bound(*schema);
    const std::string* text = target_text(action, *schema->lookup);
    // An action lacking the slot its lookup needs is refused with the same reason as an unknown
    // one.
    if (!text) return refused(*schema, RefusalReason::NotRegistered);
    return label_resolve(*schema, *text, *schema->lookup, map);
}

Resolution MockDesktopExecutor::label_resolve(const ActionSchema& schema, std::string_view query, ElementRole role,
                                              const ActionableMap& map) const {
    std::vector<ActionableTarget> pool;
    // Filtering by role first keeps a target of another role from winning or causing a tie.
    for (const auto& t : map)
        if (t.role == role) pool.push_back(t);
    CandidateMatch first = match_candidates(query, pool, LABEL_MATCH_THRESHOLD);
    if (std::holds_alternative<CandidateMatch::NoMatch>(first.value)) return refused(schema, RefusalReason::NotFound);
    // A secure target that wins alone is refused, not replaced by the runner-up: at 1.0 against an
    // open 0.9, the result is SecureContext.
    if (auto* unique = std::get_if<CandidateMatch::Unique>(&first.value))
        return bind_secure_checked(schema, unique->best.target);

    std::vector<ActionableTarget> open;
    for (auto& c : std::get<CandidateMatch::NearTied>(first.value).candidates)
        if (!c.target.secure) open.push_back(std::move(c.target));
    if (open.empty()) return refused(schema, RefusalReason::SecureContext);
    // Matching again counts what is left: a secure 0.92 tied with an open 0.90 leaves one
    // candidate, which binds, while two open ones go to disambiguation.
    CandidateMatch second = match_candidates(query, open, LABEL_MATCH_THRESHOLD);
    if (auto* unique = std::get_if<CandidateMatch::Unique>(&second.value))
        return bind_secure_checked(schema, unique->best.target);
    if (auto* tied = std::get_if<CandidateMatch::NearTied>(&second.value)) {
        Resolution::NeedsDisambiguation out;
        for (const auto& c : tied->candidates) out.candidates.push_back({c.target.id, c.target.label, c.target.role});
        return {std::move(out)};
    }
    return refused(schema, RefusalReason::NotFound);
}

Resolution MockDesktopExecutor::bind_secure_checked(const ActionSchema& schema, const ActionableTarget& target) const {
    if (target.secure) return refused(schema, RefusalReason::SecureContext);
    // Looked up by the target's own label, not the spoken query, so a loose match cannot borrow
    // another label's approval.
    const bool approved = approved_labels_.contains(target.label);
    const Tier tier = effective_tier(schema, BoundTargetFacts{target.label, target.escalate_on_quit, approved});
    return {Resolution::Bound{std::string(schema.id), target.id, target.label, false, tier}};
}

Resolution MockDesktopExecutor::trivial_bound(const ActionSchema& schema) const {
    // Without target facts no escalation rule applies, so this is the base tier.
    return {Resolution::Bound{std::string(schema.id), std::nullopt, std::nullopt, false,
                              effective_tier(schema, std::nullopt)}};
}

}  // namespace voice_act
