/*
 * Turns an UpdateError into one line of text for people, choosing the wording by kind and reading
 * only the fields that kind's factory fills in.
 */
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
        // The received size is printed first: length_mismatch(1000, 900) reads "size 900 bytes
        // does not match the appcast's declared length 1000".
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
    // Reached only if kind holds a value outside the enumerators. Without a default label,
    // compilers can warn when a new kind has no case.
    return "update error";
}

}  // namespace update
