/*
 * Turns an optional user-supplied address into the URLs a model file can be fetched from. A value
 * is resolved to one base, download_sources compares that base with the default to decide whether
 * a fallback applies, and file_url joins a base to a file name. The functions share no state; the
 * build's two addresses enter through built_in_sources.
 */
#include "asr/model_source.h"

#include <iostream>

namespace voice_asr_whisper {

ModelSources built_in_sources() { return {QUILLET_MODEL_MIRROR_URL, QUILLET_MODEL_BASE_URL}; }

std::string resolve_base_url_from(const std::optional<std::string>& value, const ModelSources& sources,
                                  std::ostream& warnings) {
    if (value && !value->empty()) {
        // Case-sensitive on purpose: the check is a promise that downloads never leave TLS, so
        // only the exact scheme prefix passes.
        if (value->rfind("https://", 0) == 0) return *value;
        warnings << "warning: " << BASE_URL_VARIABLE
                 << " is not https:// -- ignoring it and using the default source. Model downloads are https-only.\n";
        warnings.flush();
    }
    return sources.default_base();
}

std::string resolve_base_url_from(const std::optional<std::string>& value) {
    return resolve_base_url_from(value, built_in_sources(), std::cerr);
}

std::vector<std::string> download_sources(const std::string& base, const ModelSources& sources) {
    // The comparison is by exact text, so a chosen base that differs from the default only by a
    // trailing slash is tried alone.
    if (base != sources.default_base()) return {base};
    std::vector<std::string> list;
    // Without a mirror the default is the repository, which is then listed once; with both empty
    // the list is empty.
    if (!sources.mirror.empty()) list.push_back(sources.mirror);
    if (!sources.repository.empty()) list.push_back(sources.repository);
    return list;
}

std::string url_for_display(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t host_start = scheme + 3;
    // The authority ends at the first "/", "?" or "#"; userinfo is what comes before its last "@".
    const std::size_t authority_end = url.find_first_of("/?#", host_start);
    const std::size_t at = url.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end - 1);
    if (at == std::string::npos || at < host_start) return url;
    return url.substr(0, host_start) + "***" + url.substr(at);
}

std::string file_url(const std::string& base, const std::string& file_name) {
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed + "/" + file_name;
}

}  // namespace voice_asr_whisper
