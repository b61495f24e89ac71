// Which kind of application an identifier names: macOS bundle identifiers and X11 window classes
// each have a table of known applications. The kind picks how dictated text is cleaned up (raw
// for terminals, editors and AI chats).
#pragma once

#include <span>
#include <string_view>

#include "context/context_snapshot.h"

namespace voice_context {

struct AppRecord {
    std::string_view id;
    AppKind kind;
    std::string_view note;  // what the application is; takes no part in matching
    bool exact = true;      // false: `id` is a prefix that names a family of applications
};

// The known macOS applications, by bundle identifier, in matching order.
std::span<const AppRecord> macos_app_records();
// The known Linux applications, by WM_CLASS name, in matching order.
std::span<const AppRecord> linux_app_records();
// The known Linux applications, by the app id a Wayland window carries, in matching order.
std::span<const AppRecord> wayland_app_id_records();

// A bundle identifier's kind: the first record equal to it (ASCII letters compared without
// regard to case), else Code for every JetBrains IDE ("com.jetbrains." prefix), else Other.
AppKind classify_bundle_id(std::string_view bundle_id);

// An X11 window class's kind: the Linux table (whole names, or prefixes such as "jetbrains-"),
// else the macOS rules (some applications use a reverse-domain identifier as their class).
AppKind classify_wm_class(std::string_view wm_class);

// A Wayland app id's kind: the app-id table (ASCII letters compared without regard to case),
// else the WM_CLASS rules (many applications use one name for both).
AppKind classify_app_id(std::string_view app_id);

}  // namespace voice_context
