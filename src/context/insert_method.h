// How dictated text gets into the focused application: most applications paste the clipboard on
// Control+V; terminals take Control+V as a literal character and paste on Control+Shift+V; a few
// terminals have no key that pastes the clipboard at all by default, so the text has to be typed.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "context/context_snapshot.h"

namespace voice_context {

enum class InsertMethod { PasteControlV, PasteControlShiftV, Type };

// "PasteControlV", "PasteControlShiftV", "Type"
std::string_view insert_method_name(InsertMethod method);

// One terminal whose way of inserting is known, by WM_CLASS name (either part of the class hint).
struct TerminalInsertRecord {
    std::string_view id;
    InsertMethod method;
    std::string_view note;  // what the terminal's default bindings do; takes no part in matching
};

// The terminals, in matching order.
std::span<const TerminalInsertRecord> terminal_insert_records();

// The method for an application: the terminal table by its class, then by its instance (ASCII
// letters compared without regard to case); else Control+Shift+V for any other terminal, and
// Control+V for everything else (no application included).
InsertMethod insert_method_for(AppKind kind, std::optional<std::string_view> app_class,
                               std::optional<std::string_view> app_instance);
// The same for the application a snapshot names.
InsertMethod insert_method_for(const ContextSnapshot& app);

}  // namespace voice_context
