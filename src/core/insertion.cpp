#include "core/insertion.h"

#include <cstdio>

namespace voice_core {
namespace {

// Quotes like a debug dump would, so that a message holding quotes or new lines still prints as
// one unambiguous token in a log line.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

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
        std::string operator()(const AxWriteFailed& e) const { return "AxWriteFailed(" + quoted(e.message) + ")"; }
        std::string operator()(const ClipboardFailed& e) const {
            return "ClipboardFailed(" + quoted(e.message) + ")";
        }
        std::string operator()(const Refused& e) const {
            return "Refused(" + voice_core::debug_string(e.reason) + ")";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace voice_core
