// Whether the words of an entity slot name something the user can see.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "intent/slot_value.h"

namespace voice_intent {

// Split at white space, rejoined with single spaces, lower-cased.
std::string normalize_for_resolution(std::string_view text);

// Whether `text` names one of `candidates` for a slot of `kind`. App slots also accept a trailing
// " app" ("slack app" names Slack), since people say it that way.
bool resolves_in(EntityKind kind, std::string_view text, std::span<const std::string> candidates);

// The same test against candidates normalized once, for callers that ask many times.
class NormalizedNames {
public:
    explicit NormalizedNames(std::span<const std::string> candidates);
    bool resolves(EntityKind kind, std::string_view text) const;

private:
    std::unordered_set<std::string> names_;
};

}  // namespace voice_intent
