// The failure of any update step, with the fixed texts the menu and the terminal show.
#pragma once

#include "base/debug_quote.h"

#include <cstdint>
#include <string>

#include "app/update/version.h"

namespace update {

// One flat record serves every kind of failure, and fields a kind does not use keep their
// defaults. Build it through the factories, which set kind and its fields together, because
// display() picks the fields to read by kind alone.
struct UpdateError {
    enum class Kind {
        InsecureUrl,
        Http,
        Io,
        MalformedAppcast,
        BadVersion,
        BadHexEncoding,
        LengthMismatch,
        SignatureInvalid,
        Downgrade,
        UnexpectedPayloadLayout,
    };

    Kind kind = Kind::Io;
    std::string text;            // url, message, I/O error text or offending version text
    std::uint64_t expected = 0;  // LengthMismatch
    std::uint64_t actual = 0;    // LengthMismatch
    Version current;             // Downgrade
    Version candidate;           // Downgrade

    static UpdateError insecure_url(std::string url) { return make(Kind::InsecureUrl, std::move(url)); }
    static UpdateError http(std::string message) { return make(Kind::Http, std::move(message)); }
    static UpdateError io(std::string error) { return make(Kind::Io, std::move(error)); }
    static UpdateError malformed_appcast(std::string message) { return make(Kind::MalformedAppcast, std::move(message)); }
    static UpdateError bad_version(std::string text) { return make(Kind::BadVersion, std::move(text)); }
    static UpdateError bad_hex(std::string message) { return make(Kind::BadHexEncoding, std::move(message)); }
    // Both parameters have the same type, so swapped arguments would compile: the declared length
    // comes first, the received size second.
    static UpdateError length_mismatch(std::uint64_t expected, std::uint64_t actual) {
        UpdateError e = make(Kind::LengthMismatch);
        e.expected = expected;
        e.actual = actual;
        return e;
    }
    static UpdateError signature_invalid() { return make(Kind::SignatureInvalid); }
    // The running version comes first, the offered one second. downgrade(1.4.0, 1.3.9) reads
    // "refusing to install 1.3.9: it is not newer than the running version 1.4.0".
    static UpdateError downgrade(Version current, Version candidate) {
        UpdateError e = make(Kind::Downgrade);
        e.current = current;
        e.candidate = candidate;
        return e;
    }
    static UpdateError unexpected_layout(std::string message) {
        return make(Kind::UnexpectedPayloadLayout, std::move(message));
    }

    std::string display() const;

private:
    // The text defaults to empty for the kinds whose message is fixed or built from the numeric
    // and version fields.
    static UpdateError make(Kind kind, std::string text = {}) {
        UpdateError e{};
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
};

// Holds either a T or the UpdateError that prevented it, so test it before reading the value.
template <class T>
using UpdateResult = quillet::Expected<T, UpdateError>;

using quillet::debug_quoted;

}  // namespace update
