#include "app/command/debug_quote.h"

#include <cstdio>

#include <utf8proc.h>

namespace command {
namespace {

bool shown_escaped(utf8proc_int32_t cp) {
    if (cp == ' ') return false;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_CN: case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string debug_quote(std::string_view s) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    char buf[16];
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(*p));
            out += buf;
            n = 1;
        } else if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == 0) {
            out += "\\0";
        } else if (shown_escaped(cp)) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
        }
        p += n;
        left -= n;
    }
    out += '"';
    return out;
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quote(items[i]);
    }
    out += ']';
    return out;
}

std::string debug_option(const std::optional<std::string>& value) {
    return value ? "Some(" + debug_quote(*value) + ")" : "None";
}

}  // namespace command
