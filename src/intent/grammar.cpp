/*
 * Matches an utterance against the command patterns by walking each one over the same token list.
 * Literals and numbers are read from a token's norm, while entity slots join the raw words and ask
 * the resolver whether they name a known item. A failed walk moves on to the next pattern; a match
 * or an unsupported value ends the search at once. The resolver lives for one call and is shared
 * by all walks in it, so its cached names always belong to the context passed in.
 */
#include "intent/grammar.h"

#include <limits>
#include <optional>

#include "intent/command_schema.h"
#include "intent/entity_resolution.h"
#include "intent/token.h"

namespace voice_intent {
namespace {

// Candidate lists normalized on first use, so that a schema walk never normalizes them twice.
class Resolver {
public:
    // Keeps a reference, so the context must outlive the resolver and stay unchanged while the
    // cached names are in use.
    explicit Resolver(const CommandContext& context) : context_(context) {}

    bool resolves(EntityKind kind, std::string_view text) {
        auto& names = slot_for(kind);
        if (!names) names.emplace(list_for(kind));
        return names->resolves(kind, text);
    }

private:
    // This mapping and the one in list_for must agree for each kind, or a cache would be filled
    // from another kind's list.
    std::optional<NormalizedNames>& slot_for(EntityKind kind) {
        switch (kind) {
            case EntityKind::AppRef: return apps_;
            case EntityKind::ElementRef: return elements_;
            case EntityKind::ShortcutName: break;
        }
        return shortcuts_;
    }
    const std::vector<std::string>& list_for(EntityKind kind) const {
        switch (kind) {
            case EntityKind::AppRef: return context_.known_apps;
            case EntityKind::ElementRef: return context_.known_elements;
            case EntityKind::ShortcutName: break;
        }
        return context_.known_shortcuts;
    }

    const CommandContext& context_;
    std::optional<NormalizedNames> apps_, elements_, shortcuts_;
};

// An optional "+" followed only by decimal digits, within 32 bits; anything else (a lone sign,
// "-5", "4.5", overflow) is not written in digits.
std::optional<std::uint32_t> parse_digits(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the running value below about 43 billion, so even a very
        // long digit run cannot overflow 64 bits. 4294967295 passes and 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Joins the half-open range [from, to) with single spaces. Using raw keeps the speaker's capitals
// in the slot text, although matching ignores them.
std::string join_raw(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += tokens[i].raw;
    }
    return out;
}

SlotValue entity_slot(EntityKind kind, std::string text) {
    switch (kind) {
        case EntityKind::AppRef: return {SlotValue::AppRef{std::move(text)}};
        case EntityKind::ElementRef: return {SlotValue::ElementRef{std::move(text)}};
        case EntityKind::ShortcutName: break;
    }
    return {SlotValue::ShortcutName{std::move(text)}};
}

// How one schema walk ended.
enum class Walk { Matched, Failed, Unsupported };

// Failed means the words are not this command, so others may still fit; Unsupported means they
// are, but the value cannot be used. Slots are appended as the walk goes, so after anything but
// Matched the list may be partly filled and must be dropped.
Walk walk_schema(const CommandSchema& schema, const std::vector<Token>& tokens, Resolver& resolver,
                 std::vector<SlotValue>& slots) {
    std::size_t pos = 0;
    const std::size_t n = tokens.size();
    for (const auto& el : schema.elements) {
        switch (el.kind) {
            case SchemaElement::Kind::Literal:
                if (pos >= n || tokens[pos].norm != el.word) return Walk::Failed;
                ++pos;
                break;
            case SchemaElement::Kind::Choice:
                if (pos >= n) return Walk::Failed;
                if (tokens[pos].norm == "up") slots.push_back({SlotValue::Direction{Direction::Up}});
                else if (tokens[pos].norm == "down") slots.push_back({SlotValue::Direction{Direction::Down}});
                else return Walk::Failed;
                ++pos;
                break;
            case SchemaElement::Kind::Number: {
                if (pos >= n) return Walk::Unsupported;
                auto value = parse_digits(tokens[pos].norm);
                // "40" and "forty" both give 40; the word list is tried only when the token is not
                // written in digits.
                if (!value) value = number_word_value(tokens[pos].norm);
                if (!value) return Walk::Unsupported;
                if (el.number_kind == NumberKind::Percent) {
                    // Must come before the cast to one byte, where 256 would wrap to 0 and pass
                    // for a valid percentage.
                    if (*value > 100) return Walk::Unsupported;
                    slots.push_back({SlotValue::Percent{static_cast<std::uint8_t>(*value)}});
                } else {
                    // Refusing 0 here upholds the rule that a Count is at least 1.
                    if (*value == 0) return Walk::Unsupported;
                    slots.push_back({SlotValue::Count{*value}});
                }
                ++pos;
                break;
            }
            case SchemaElement::Kind::RestSlot: {
                if (pos >= n) return Walk::Unsupported;
                // The whole remainder is tried first so that a known name containing a boundary
                // word, such as "Lost and Found", is not cut at "and".
                std::string all = join_raw(tokens, pos, n);
                if (resolver.resolves(el.entity, all)) {
                    slots.push_back(entity_slot(el.entity, std::move(all)));
                    pos = n;
                    break;
                }
                // Second attempt: the words before the first boundary word. Since this slot is
                // always last in its pattern, a match here leaves the boundary word unconsumed and
                // the schema then fails below; the attempt is kept so the rule stays one rule.
                std::size_t boundary = pos;
                while (boundary < n && !is_boundary_word(tokens[boundary].norm)) ++boundary;
                // The slot starts with a boundary word, so there is no name to look up.
                if (boundary == pos) return Walk::Failed;
                std::string before = join_raw(tokens, pos, boundary);
                // Without a boundary word this is the full remainder again, already refused, so an
                // unknown name ends as Failed and not as Unsupported.
                if (!resolver.resolves(el.entity, before)) return Walk::Failed;
                slots.push_back(entity_slot(el.entity, std::move(before)));
                pos = boundary;
                break;
            }
            case SchemaElement::Kind::SlotUntil: {
                if (pos >= n) return Walk::Failed;
                std::size_t end = pos;
                while (end < n && tokens[end].norm != el.word) ++end;
                // Without the terminator this is not the command at all: "close all" fails here or
                // just above, and later patterns still get their turn.
                if (end == n) return Walk::Failed;
                if (end == pos) return Walk::Unsupported;  // "close all windows": the slot is empty
                std::string text = join_raw(tokens, pos, end);
                if (!resolver.resolves(el.entity, text)) return Walk::Failed;
                slots.push_back(entity_slot(el.entity, std::move(text)));
                // Stops on the terminator so that the literal after it can consume it: "close all
                // Slack windows" yields "Slack" and leaves "windows".
                pos = end;
                break;
            }
        }
    }
    // Leftover words void the match, so "mute now" is not taken as "mute".
    return pos == n ? Walk::Matched : Walk::Failed;
}

}  // namespace

MatchResult match_utterance(std::string_view utterance, const CommandContext& context) {
    const std::vector<Token> tokens = tokenize(utterance);
    // Reached for blank input, for punctuation alone and for a lone "please", which the tokenizer
    // drops.
    if (tokens.empty()) return quillet::Unexpected(RejectReason::NotACommand);
    Resolver resolver(context);
    for (const auto& schema : command_schemas()) {
        // A fresh list for each pattern keeps slots from a failed walk out of a later match.
        std::vector<SlotValue> slots;
        switch (walk_schema(schema, tokens, resolver, slots)) {
            case Walk::Matched:
                return IntentMatch{schema.id, std::move(slots), 1.0f, MatchStage::Grammar};
            case Walk::Unsupported:
                // Stops at once, so "open" with no name, or a volume of 140 percent, is reported
                // as unsupported and not as an unknown command.
                return quillet::Unexpected(RejectReason::Unsupported);
            case Walk::Failed:
                break;
        }
    }
    return quillet::Unexpected(RejectReason::NotACommand);
}

}  // namespace voice_intent
