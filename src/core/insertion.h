// Why dictated text did not reach the focused application. These values only ever appear in
// diagnostics, so they have a debug rendering and no user-facing text.
#pragma once

#include <string>
#include <variant>

namespace voice_core {

// Insertion was declined on purpose, not because something failed.
enum class RefusalReason {
    SecureField,  // the focused element is a secure text field
};

// "SecureField"
std::string debug_string(RefusalReason reason);

struct InsertionError {
    struct AxWriteFailed {
        std::string message;
        bool operator==(const AxWriteFailed&) const = default;
    };
    struct ClipboardFailed {
        std::string message;
        bool operator==(const ClipboardFailed&) const = default;
    };
    // Inserting by synthesized key presses failed.
    struct TypingFailed {
        std::string message;
        bool operator==(const TypingFailed&) const = default;
    };
    struct Refused {
        RefusalReason reason = RefusalReason::SecureField;
        bool operator==(const Refused&) const = default;
    };

    std::variant<AxWriteFailed, ClipboardFailed, Refused, TypingFailed> value;

    bool operator==(const InsertionError&) const = default;

    // `AxWriteFailed("message")`, `ClipboardFailed("message")`, `Refused(SecureField)`,
    // `TypingFailed("message")`; the message is quoted with '"' and '\' (and control characters)
    // escaped.
    std::string debug_string() const;
};

}  // namespace voice_core
