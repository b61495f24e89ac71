#include "core/insertion.h"

#include "base/debug_quote.h"

#include <cstdio>

namespace voice_core {
namespace {

// Quotes like a debug dump would, so that a message holding quotes or new lines still prints as
// one unambiguous token in a log line.
}  // namespace

std::string debug_string(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::SecureField:
            break;
    }
    return "SecureField";
}

std::string InsertionError::debug_string() const {
    struct Visitor {
        std::string operator()(const AxWriteFailed& e) const {
            return "AxWriteFailed(" + quillet::debug_quoted(e.message) + ")";
        }
        std::string operator()(const ClipboardFailed& e) const {
            return "ClipboardFailed(" + quillet::debug_quoted(e.message) + ")";
        }
        std::string operator()(const TypingFailed& e) const {
            return "TypingFailed(" + quillet::debug_quoted(e.message) + ")";
        }
        std::string operator()(const Refused& e) const {
            return "Refused(" + voice_core::debug_string(e.reason) + ")";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace voice_core
