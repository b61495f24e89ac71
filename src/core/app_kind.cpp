/*
 * Converts between AppKind values and their names through one table indexed by the numeric value.
 */
#include "core/app_kind.h"

#include <array>

namespace voice_core {
namespace {

// The order must follow the enum: Code is 5, so "Code" sits at index 5.
constexpr std::array<std::string_view, 8> kNames = {
    "General", "Browser", "Messaging", "Email", "Terminal", "Code", "Ai", "Unknown",
};

}  // namespace

std::string_view app_kind_name(AppKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

std::optional<AppKind> app_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<AppKind>(i);
    }
    return std::nullopt;
}

}  // namespace voice_core
