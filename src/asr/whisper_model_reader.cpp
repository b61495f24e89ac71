#include "asr/whisper_model_reader.h"

#include <cstring>
#include <utility>

namespace voice_asr_whisper {
namespace {

// Reads this large are weights going straight into the engine's fresh tensor memory; smaller
// ones are headers, names, the vocabulary, and small tensors of the same memory.
constexpr std::size_t LARGE_READ_BYTES = std::size_t(64) << 10;

}  // namespace

quillet::Expected<ModelFileReader, std::string> ModelFileReader::open(const std::filesystem::path& path) {
    auto file = platform::ReadOnlyFile::open(path);
    if (!file) return quillet::Unexpected(std::move(file).error());
    return ModelFileReader(std::move(*file));
}

whisper_model_loader ModelFileReader::loader() {
    whisper_model_loader l{};
    l.context = this;
    l.read = [](void* self, void* out, std::size_t n) {
        static_cast<ModelFileReader*>(self)->read(out, n);
        return n;
    };
    l.eof = [](void* self) { return static_cast<ModelFileReader*>(self)->end_of_file(); };
    l.close = [](void*) {};
    return l;
}

void ModelFileReader::prefer_large_pages_under(const void* weights) {
    const auto at = reinterpret_cast<std::uintptr_t>(weights);
    if (seen_ && at >= seen_->range.begin && at < seen_->range.end) return;
    // The engine allocates all its weights as one block, untouched until this reader fills it,
    // so one hint covers every tensor, the small ones between the large ones included. (Where the
    // kernel has merged that block's mapping with a neighbouring block of the same kind, the
    // neighbour gets the hint too; it only changes the page size its untouched part is filled with.)
    seen_ = platform::mapping_at(weights);
    if (seen_ && seen_->own_anonymous) platform::prefer_large_pages(seen_->range);
}

void ModelFileReader::read(void* out, std::size_t n) {
    if (n == 0) return;
    auto* bytes = static_cast<unsigned char*>(out);
    if (!end_of_file_) {
        if (n >= LARGE_READ_BYTES) prefer_large_pages_under(out);
        auto got = file_.read_at(offset_, bytes, n);
        if (got && *got) {
            offset_ += n;
            return;
        }
        if (!got) read_error_ = std::move(got).error();
        end_of_file_ = true;
    }
    std::memset(bytes, 0, n);
}

}  // namespace voice_asr_whisper
