#include "base/debug_quote.h"

#include <cstdio>

#include "base/utf8.h"

namespace quillet {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char32_t cp : utf8::decode(text)) {
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out += utf8::encode(cp);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace quillet
