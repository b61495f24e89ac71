#include "asr/whisper_model_file.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>

namespace voice_asr_whisper {
namespace {

constexpr std::uint32_t GGML_MAGIC = 0x67676d6c;

class Reader {
public:
    Reader(std::ifstream& in, std::uint64_t size) : in_(in), left_(size) {}

    bool read(void* out, std::uint64_t n) {
        if (n > left_) return false;
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) return false;
        left_ -= n;
        return true;
    }
    template <class T>
    bool value(T& out) {
        return read(&out, sizeof out);
    }
    bool skip(std::uint64_t n) {
        if (n > left_) return false;
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!in_) return false;
        left_ -= n;
        return true;
    }
    std::uint64_t left() const { return left_; }

private:
    std::ifstream& in_;
    std::uint64_t left_;
};

quillet::Unexpected<std::string> bad(std::string why) { return quillet::Unexpected<std::string>(std::move(why)); }

}  // namespace

quillet::Expected<void, std::string> check_model_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return bad("cannot read the file (" + ec.message() + ")");
    std::ifstream in(path, std::ios::binary);
    if (!in) return bad("cannot open the file");
    Reader r(in, size);

    std::uint32_t magic = 0;
    if (!r.value(magic) || magic != GGML_MAGIC) return bad("not a ggml model file (bad magic)");

    // n_vocab, audio ctx/state/head/layer, text ctx/state/head/layer, n_mels, ftype
    std::int32_t hp[11];
    for (auto& v : hp)
        if (!r.value(v)) return bad("truncated in the header");
    const std::int32_t n_vocab = hp[0], audio_ctx = hp[1], audio_state = hp[2], audio_head = hp[3],
                       audio_layer = hp[4], text_ctx = hp[5], text_state = hp[6], text_head = hp[7],
                       text_layer = hp[8], n_mels = hp[9];
    if (n_vocab <= 0 || audio_ctx <= 0 || audio_state <= 0 || audio_head <= 0 || audio_layer < 0 || text_ctx <= 0 ||
        text_state <= 0 || text_head <= 0 || text_layer < 0 || n_mels <= 0)
        return bad("implausible model dimensions in the header");
    if (audio_state != text_state) return bad("audio and text state sizes differ");
    if (audio_state % audio_head != 0 || text_state % text_head != 0)
        return bad("state size not divisible by the head count");

    std::int32_t filter_mels = 0, filter_fft = 0;
    if (!r.value(filter_mels) || !r.value(filter_fft)) return bad("truncated in the mel filters");
    if (filter_mels < 0 || filter_fft < 0) return bad("implausible mel filter size");
    if (!r.skip(std::uint64_t(filter_mels) * std::uint64_t(filter_fft) * sizeof(float)))
        return bad("truncated in the mel filters");

    std::int32_t vocab_entries = 0;
    if (!r.value(vocab_entries) || vocab_entries < 0) return bad("truncated in the vocabulary");
    for (std::int32_t i = 0; i < vocab_entries; ++i) {
        std::uint32_t len = 0;
        if (!r.value(len) || !r.skip(len)) return bad("truncated in the vocabulary");
    }

    int tensors = 0;
    while (r.left() > 0) {
        std::int32_t n_dims = 0, name_len = 0, type = 0;
        if (!r.value(n_dims) || !r.value(name_len) || !r.value(type)) return bad("truncated in a tensor header");
        if (n_dims < 1 || n_dims > 4 || name_len < 0) return bad("malformed tensor header");
        if (type < 0 || type >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(type)) <= 0 ||
            ggml_type_size(static_cast<ggml_type>(type)) == 0)
            return bad("unknown tensor type");
        std::int64_t ne[4] = {1, 1, 1, 1};
        for (int d = 0; d < n_dims; ++d) {
            std::int32_t v = 0;
            if (!r.value(v)) return bad("truncated in a tensor header");
            if (v <= 0) return bad("malformed tensor header");
            ne[d] = v;
        }
        if (!r.skip(static_cast<std::uint64_t>(name_len))) return bad("truncated in a tensor header");
        const auto t = static_cast<ggml_type>(type);
        if (ne[0] % ggml_blck_size(t) != 0) return bad("malformed tensor header");
        // Multiplied step by step against what is left, so absurd dimensions cannot overflow.
        std::uint64_t bytes = static_cast<std::uint64_t>(ggml_row_size(t, ne[0]));
        for (int d = 1; d < 4; ++d) {
            if (bytes > r.left() / std::uint64_t(ne[d])) return bad("truncated in tensor data");
            bytes *= std::uint64_t(ne[d]);
        }
        if (!r.skip(bytes)) return bad("truncated in tensor data");
        ++tensors;
    }
    if (tensors == 0) return bad("no tensors (truncated after the vocabulary)");
    return {};
}

}  // namespace voice_asr_whisper
