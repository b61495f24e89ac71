#include "app/update/update_error.h"

#include <cstdio>

#include "base/utf8.h"

namespace update {

std::string UpdateError::display() const {
    switch (kind) {
        case Kind::InsecureUrl: return "refusing a non-https URL: " + text;
        case Kind::Http: return "update network operation failed: " + text;
        case Kind::Io: return "update I/O error: " + text;
        case Kind::MalformedAppcast: return "malformed appcast: " + text;
        case Kind::BadVersion: return "not a valid major.minor.patch version: " + debug_quoted(text);
        case Kind::BadHexEncoding: return "bad hex encoding: " + text;
        case Kind::LengthMismatch:
            return "downloaded payload size " + std::to_string(actual) +
                   " bytes does not match the appcast's declared length " + std::to_string(expected);
        case Kind::SignatureInvalid:
            return "update payload signature did not verify against the compiled-in public key -- refusing to install";
        case Kind::Downgrade:
            return "refusing to install " + candidate.display() + ": it is not newer than the running version " +
                   current.display();
        case Kind::UnexpectedPayloadLayout: return "unexpected update payload layout: " + text;
    }
    return "update error";
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    // Decoding never fails: a stray byte becomes U+FFFD, so the quoted form is always valid text.
    for (char32_t cp : quillet::utf8::decode(text)) {
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out += quillet::utf8::encode(cp);
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace update
