#include "asr/model_id.h"

#include <iostream>

#include "asr/model_source.h"
#include "base/paths.h"

namespace voice_asr_whisper {
namespace {

// Digests of the files published under these names by the public whisper.cpp model repository.
// The size ranges leave room around the published sizes (77,704,715 bytes for tiny.en) without
// letting a truncated or unrelated file pass as cached.
const std::array<CatalogueEntry, 2> CATALOGUE = {{
    {"ggml-tiny.en.bin", 70000000, 80000000, "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f"},
    {"ggml-base.en.bin", 140000000, 156000000, "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"},
}};

}  // namespace

const CatalogueEntry& ModelId::entry() const { return CATALOGUE[static_cast<std::size_t>(value_)]; }

const char* ModelId::arg_name() const { return value_ == TinyEn ? "tiny.en" : "base.en"; }

const char* ModelId::debug_name() const { return value_ == TinyEn ? "TinyEn" : "BaseEn"; }

std::string ModelId::url() const {
    const auto value = quillet::paths::env_override(BASE_URL_VARIABLE);
    const std::string base = resolve_base_url_from(value ? std::optional(value->string()) : std::nullopt,
                                                   built_in_sources(), std::cerr);
    return file_url(base, file_name());
}

}  // namespace voice_asr_whisper
