// Everything that can go wrong while finding, downloading or importing a model, each with the
// fixed text the user sees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace voice_asr_whisper {

struct ModelError {
    struct NoCacheDir {
        bool operator==(const NoCacheDir&) const = default;
    };
    struct Io {
        std::string error;  // the operating system's description
        bool operator==(const Io&) const = default;
    };
    struct Http {
        std::string text;  // the HTTP client's message
        bool operator==(const Http&) const = default;
    };
    struct SizeMismatch {
        std::pair<std::uint64_t, std::uint64_t> expected_range;
        std::uint64_t actual = 0;
        bool operator==(const SizeMismatch&) const = default;
    };
    struct ShaMismatch {
        std::string expected;
        std::string actual;
        bool operator==(const ShaMismatch&) const = default;
    };
    // `models --import` refused a file that is not the model it should be.
    struct ImportRejected {
        std::string reason;
        bool operator==(const ImportRejected&) const = default;
    };

    using Value = std::variant<NoCacheDir, Io, Http, SizeMismatch, ShaMismatch, ImportRejected>;
    Value value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T& as() const {
        return std::get<T>(value);
    }

    // The user's text, for example "model download failed: {text}".
    std::string display() const;
    // The variant's name: "NoCacheDir", "Io", "Http", "SizeMismatch", "ShaMismatch", "ImportRejected".
    const char* debug_name() const;

    bool operator==(const ModelError&) const = default;
};

}  // namespace voice_asr_whisper
