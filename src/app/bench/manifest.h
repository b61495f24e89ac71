// The bench manifest (fixtures/voice/manifest.json): the recorded (or still planned) clips with
// their reference texts. `bench record` adds clips and saves it; `bench score` reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bench/prompts.h"
#include "base/error.h"
#include "base/expected.h"

namespace bench {

struct Clip {
    std::string id;          // the prompt it was recorded from
    std::string audio_path;  // relative to the manifest's folder where possible, "/" separators
    std::string reference_text;
    std::string language;
    std::vector<std::string> hard_slice_tags;
    std::vector<BiasTermEntry> bias_terms;
    std::optional<std::string> speaker_accent;  // absent: the default US-English speaker
    std::optional<double> duration_s;
    // True while there is no real recording yet; only clips with false count for the bench.
    bool placeholder = true;
    std::optional<std::string> notes;
    bool operator==(const Clip&) const = default;
};

struct Manifest {
    std::string corpus_version;  // changed only by hand
    std::optional<std::string> notes;
    std::vector<Clip> clips;
    bool operator==(const Manifest&) const = default;
};

// The clips with placeholder false, in manifest order.
std::vector<Clip> real_clips(const Manifest& manifest);

// Parses manifest text; the error is the reason as text.
quillet::Expected<Manifest, std::string> parse_manifest(std::string_view text);

// The manifest's file text: fixed key order, two-space pretty layout, no final line feed.
// Fails only for values JSON cannot hold (invalid UTF-8 text, a non-finite duration).
quillet::Expected<std::string, std::string> serialize_manifest(const Manifest& manifest);

// The manifest at `path`, or a fresh empty one stamped with `corpus_version` when there is no
// file yet (nothing is written then). An existing manifest keeps its own version.
quillet::Result<Manifest> load_or_init_manifest(const std::filesystem::path& path, const std::string& corpus_version);

// Writes the whole manifest to `path`, creating its folder first.
quillet::Result<void> save_manifest(const std::filesystem::path& path, const Manifest& manifest);

}  // namespace bench
