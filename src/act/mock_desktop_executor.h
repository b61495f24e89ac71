// The executor over in-memory state: it resolves and rates actions exactly as a real one would,
// and never touches the desktop.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "act/action_executor.h"
#include "act/action_schema.h"
#include "act/undo_journal.h"

namespace voice_act {

// The similarity a label needs to be a candidate at all.
inline constexpr double LABEL_MATCH_THRESHOLD = 0.5;

class MockDesktopExecutor : public ActionExecutor {
public:
    explicit MockDesktopExecutor(std::shared_ptr<UndoJournal> journal);

    Resolution resolve(const ActionInstance& action, const ActionableMap& map) override;

    // Targets of `role` matched against `query`; near ties that only differ by secure targets
    // are settled by dropping those, since they could never be bound anyway.
    Resolution label_resolve(const ActionSchema& schema, std::string_view query, ElementRole role,
                             const ActionableMap& map) const;
    // Refuses a secure target; otherwise binds it at its effective tier.
    Resolution bind_secure_checked(const ActionSchema& schema, const ActionableTarget& target) const;
    // Bound without a target, at the tier the action has without one.
    Resolution trivial_bound(const ActionSchema& schema) const;

    // Labels the user approved (compared exactly); empty at creation.
    std::set<std::string>& approved_labels() { return approved_labels_; }
    const std::set<std::string>& approved_labels() const { return approved_labels_; }

    const std::shared_ptr<UndoJournal>& journal() const { return journal_; }

private:
    std::shared_ptr<UndoJournal> journal_;
    std::set<std::string> approved_labels_;
};

}  // namespace voice_act
