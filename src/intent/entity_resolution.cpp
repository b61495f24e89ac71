/*
 * Decides whether spoken words name a known item by bringing both sides to one normal form and
 * testing for equality, with a second try for app names. The one-off test normalizes the
 * candidates on every call, while the class does so once and then looks names up in a hash set.
 * Both share the same matching rule, so their answers agree.
 */
#include "intent/entity_resolution.h"

#include "base/utf8.h"

namespace voice_intent {
namespace {

// The leading space is part of the suffix, so a name that merely ends in those letters, such as
// "whatsapp", is not cut.
constexpr std::string_view APP_SUFFIX = " app";

template <class Contains>
bool resolves_normalized(EntityKind kind, std::string_view normalized, Contains&& contains) {
    // The full text goes first, so a candidate whose own name ends in " app" is found before the
    // suffix is dropped.
    if (contains(normalized)) return true;
    if (kind == EntityKind::AppRef && normalized.size() >= APP_SUFFIX.size() && normalized.ends_with(APP_SUFFIX))
        return contains(normalized.substr(0, normalized.size() - APP_SUFFIX.size()));
    return false;
}

}  // namespace

std::string normalize_for_resolution(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    // A space is only noted here and written before the next visible character, so "  Visual
    // Studio " becomes "visual studio" with nothing at either end.
    bool pending_space = false;
    auto append = [&](auto&& add) {
        if (pending_space) joined += ' ';
        pending_space = false;
        add();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII is nearly all of what is typed or spoken here; only the rest goes through the
        // Unicode tables.
        if (byte < 0x80) {
            if (quillet::utf8::is_whitespace(byte)) {
                pending_space = !joined.empty();
            } else {
                append([&] { joined += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte); });
            }
            ++i;
            continue;
        }
        // Takes the whole run of non-ASCII bytes, so that no multi-byte character is split before
        // decoding.
        std::size_t end = i + 1;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        for (char32_t c : quillet::utf8::decode(text.substr(i, end - i))) {
            if (quillet::utf8::is_whitespace(c)) {
                pending_space = !joined.empty();
            } else {
                append([&] { joined += quillet::utf8::encode(quillet::utf8::to_lower(c)); });
            }
        }
        i = end;
    }
    return joined;
}

bool resolves_in(EntityKind kind, std::string_view text, std::span<const std::string> candidates) {
    const std::string normalized = normalize_for_resolution(text);
    return resolves_normalized(kind, normalized, [&](std::string_view wanted) {
        for (const auto& c : candidates)
            if (normalize_for_resolution(c) == wanted) return true;
        return false;
    });
}

NormalizedNames::NormalizedNames(std::span<const std::string> candidates) {
    for (const auto& c : candidates) names_.insert(normalize_for_resolution(c));
}

bool NormalizedNames::resolves(EntityKind kind, std::string_view text) const {
    const std::string normalized = normalize_for_resolution(text);
    return resolves_normalized(kind, normalized,
                               [&](std::string_view wanted) { return names_.contains(std::string(wanted)); });
}

}  // namespace voice_intent
