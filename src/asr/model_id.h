// The two English-only whisper.cpp models the program can use, and what it knows about each
// published file: its name, the sizes a genuine copy can have and its SHA-256 digest.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace voice_asr_whisper {

// A catalogue entry. The manager takes entries as values so that tests can describe small files
// served locally; the program itself only ever uses ModelId::entry().
struct CatalogueEntry {
    std::string file_name;
    std::uint64_t min_bytes = 0;  // inclusive
    std::uint64_t max_bytes = 0;  // inclusive
    std::string sha256;           // 64 hexadecimal characters, compared ignoring letter case

    bool size_fits(std::uint64_t bytes) const { return bytes >= min_bytes && bytes <= max_bytes; }
};

class ModelId {
public:
    enum Value { TinyEn, BaseEn };

    constexpr ModelId(Value v) : value_(v) {}  // NOLINT: ModelId::TinyEn reads as a ModelId
    constexpr Value value() const { return value_; }
    constexpr bool operator==(const ModelId&) const = default;

    // Every model, in catalogue order (TinyEn first).
    static constexpr std::array<Value, 2> ALL = {TinyEn, BaseEn};

    // The compiled-in catalogue entry for the published file.
    const CatalogueEntry& entry() const;
    const std::string& file_name() const { return entry().file_name; }
    // "tiny.en" / "base.en", as the command line names them.
    const char* arg_name() const;
    // "TinyEn" / "BaseEn"
    const char* debug_name() const;

    // Where the first source would fetch this model from: the base URL chosen by
    // resolve_base_url_from for QUILLET_MODEL_BASE_URL (warning on standard error when that
    // value is rejected), without trailing slashes, then "/" and the file name.
    std::string url() const;

private:
    Value value_;
};

}  // namespace voice_asr_whisper
