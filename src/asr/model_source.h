// Where model files are downloaded from. A build names the public whisper.cpp model repository
// and, optionally, the maker's own mirror; QUILLET_MODEL_BASE_URL replaces both with one https
// base URL of the user's choosing.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace voice_asr_whisper {

inline constexpr const char* BASE_URL_VARIABLE = "QUILLET_MODEL_BASE_URL";

struct ModelSources {
    std::string mirror;      // the maker's mirror; empty when the build has none
    std::string repository;  // the public repository's file endpoint

    // The base URL used when nothing is configured: the mirror when there is one.
    const std::string& default_base() const { return mirror.empty() ? repository : mirror; }
};

// The sources compiled into this build.
ModelSources built_in_sources();

// The base URL for a value of QUILLET_MODEL_BASE_URL (nullopt when unset, not text, or empty):
// the value itself when it begins with "https://", otherwise the default, with a warning on
// `warnings` when a value was given but rejected.
std::string resolve_base_url_from(const std::optional<std::string>& value, const ModelSources& sources,
                                  std::ostream& warnings);
// The same for this build's sources, warning on standard error.
std::string resolve_base_url_from(const std::optional<std::string>& value);

// The sources to try in order for a resolved base URL: the default one falls back from the
// mirror to the repository; a base URL the user chose is tried alone.
std::vector<std::string> download_sources(const std::string& base, const ModelSources& sources);

// `url` as it may be shown to the user: a user name and password in it ("https://user:pw@host/")
// become "***" ("https://***@host/"), so a listing or a pasted terminal never shows them.
std::string url_for_display(const std::string& url);

// `base` without its trailing slashes, then "/" and `file_name`.
std::string file_url(const std::string& base, const std::string& file_name);

}  // namespace voice_asr_whisper
