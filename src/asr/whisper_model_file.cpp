/*
 * Walks a model file once from front to back and accepts it only if its layout agrees with its own
 * header. Scalars and names are read, while mel filters, vocabulary text and weights are skipped,
 * so memory use stays small whatever the model's size. The header's numbers are turned into a map
 * of expected tensors, and each tensor found in the file is then looked up there and ticked off.
 * The steps must run in file order, because one shared reader holds both the position and the
 * count of bytes left. The first mismatch ends the walk with a short reason.
 */
#include "asr/whisper_model_file.h"

#include <ggml.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace voice_asr_whisper {
namespace {

constexpr std::uint32_t GGML_MAGIC = 0x67676d6c;

// Pairs the stream with a count of the bytes not yet consumed. The two move together, so the
// reader must start at the beginning of the file with the file's full size.
class Reader {
public:
    Reader(std::ifstream& in, std::uint64_t size) : in_(in), left_(size) {}

    bool read(void* out, std::uint64_t n) {
        // Checked before the cast to a signed type, so an oversized length from the file never
        // reaches the stream.
        if (n > left_) return false;
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) return false;
        left_ -= n;
        return true;
    }
    // Copies raw bytes into the object, so it suits plain scalars only and takes them in the
    // host's byte order.
    template <class T>
    bool value(T& out) {
        return read(&out, sizeof out);
    }
    bool skip(std::uint64_t n) {
        // A file stream can seek past the end without failing, so this comparison is what detects
        // a cut-off block.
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

// Longer than any tensor name the engine knows; a longer one is damage, not a model.
constexpr std::int32_t MAX_NAME_LENGTH = 256;

// The weight type the engine derives from the header's ftype. Unknown values make the engine
// abort instead of failing, so only the ones it maps are accepted.
std::optional<ggml_type> weight_type(std::int32_t ftype) {
    // ggml packs a quantization version into the same number as a multiple of the factor. With its
    // factor of 1000, 2007 gives 7, the plain file type. A negative remainder matches no case
    // below.
    const auto f = static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR);
    switch (f) {
        case GGML_FTYPE_ALL_F32:
        case GGML_FTYPE_MOSTLY_F16:
        case GGML_FTYPE_MOSTLY_BF16:
        case GGML_FTYPE_MOSTLY_Q4_0:
        case GGML_FTYPE_MOSTLY_Q4_1:
        case GGML_FTYPE_MOSTLY_Q5_0:
        case GGML_FTYPE_MOSTLY_Q5_1:
        case GGML_FTYPE_MOSTLY_Q8_0:
        case GGML_FTYPE_MOSTLY_Q2_K:
        case GGML_FTYPE_MOSTLY_Q3_K:
        case GGML_FTYPE_MOSTLY_Q4_K:
        case GGML_FTYPE_MOSTLY_Q5_K:
        case GGML_FTYPE_MOSTLY_Q6_K:
            return ggml_ftype_to_ggml_type(f);
        default:
            return std::nullopt;
    }
}

struct ExpectedTensor {
    ggml_type type;
    std::int64_t ne[4];
    std::uint64_t bytes;
    // Set when the tensor turns up in the file. It exposes a second copy during the walk and a
    // missing tensor after it.
    bool seen = false;
};

// Bytes of a tensor of this type and shape, or nullopt when that cannot be stored in `limit`.
std::optional<std::uint64_t> tensor_bytes(ggml_type type, const std::int64_t (&ne)[4], std::uint64_t limit) {
    // Rejecting zero and negative sizes here also keeps the division below from dividing by zero.
    for (auto n : ne)
        if (n <= 0 || static_cast<std::uint64_t>(n) > limit) return std::nullopt;
    // Quantized types store a row as whole blocks, so a row length that is not a multiple of the
    // block size has no valid byte count.
    if (ne[0] % ggml_blck_size(type) != 0) return std::nullopt;
    std::uint64_t bytes = static_cast<std::uint64_t>(ggml_row_size(type, ne[0]));
    for (int d = 1; d < 4; ++d) {
        // Dividing the limit avoids a product that could wrap. For F32 with shape 384 x 1500, the
        // row is 1536 bytes and the total 2304000. Trailing dimensions of 1 still compare the row
        // itself with the limit.
        if (bytes > limit / static_cast<std::uint64_t>(ne[d])) return std::nullopt;
        bytes *= static_cast<std::uint64_t>(ne[d]);
    }
    return bytes;
}

// Far beyond any model; only keeps the arithmetic on the header's numbers from overflowing.
constexpr std::uint64_t MAX_TENSOR_BYTES = std::uint64_t(1) << 50;

// The tensors the engine creates from the header before it reads any weight (whisper.cpp sizes
// and allocates them first, and aborts when that fails), by name. Every one must be in the file
// with exactly this shape and size. nullopt when the header's numbers are beyond any model.
std::optional<std::map<std::string, ExpectedTensor>> expected_tensors(const std::int32_t (&hp)[11], ggml_type wtype) {
    // Widened to 64 bits so that 4 * s below cannot overflow. Head counts do not affect any shape,
    // and the single state size s serves encoder and decoder because the caller has already
    // required the two to be equal.
    const std::int64_t n_vocab = hp[0], audio_ctx = hp[1], s = hp[2], audio_layers = hp[4], text_ctx = hp[5],
                       text_layers = hp[8], n_mels = hp[9];
    // Convolution kernels are not quantized: any weight type other than F32 leaves them at F16.
    const ggml_type conv = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    std::map<std::string, ExpectedTensor> out;
    bool fits = true;
    // Dimensions are given innermost first, and omitted ones are 1. A size that does not fit only
    // clears the flag; the zero stored for it is never used, since the whole map is then
    // discarded.
    auto add = [&](const std::string& name, ggml_type type, std::int64_t a, std::int64_t b = 1, std::int64_t c = 1) {
        ExpectedTensor t{type, {a, b, c, 1}, 0};
        const auto bytes = tensor_bytes(type, t.ne, MAX_TENSOR_BYTES);
        if (!bytes) fits = false;
        t.bytes = bytes.value_or(0);
        out.emplace(name, t);
    };
    // Adds 15 tensors, or 24 with cross attention: 6 for the MLP and 9 for each attention part,
    // whose key has no bias. Together with the 11 tensors outside the blocks, these are the counts
    // the caller uses to bound the layer numbers, so a change here must be made there too.
    auto block = [&](const std::string& p, bool cross) {
        add(p + "mlp_ln.weight", GGML_TYPE_F32, s);
        add(p + "mlp_ln.bias", GGML_TYPE_F32, s);
        add(p + "mlp.0.weight", wtype, s, 4 * s);
        add(p + "mlp.0.bias", GGML_TYPE_F32, 4 * s);
        add(p + "mlp.2.weight", wtype, 4 * s, s);
        add(p + "mlp.2.bias", GGML_TYPE_F32, s);
        for (const std::string a : {"attn", "cross_attn"}) {
            if (a == "cross_attn" && !cross) continue;
            add(p + a + "_ln.weight", GGML_TYPE_F32, s);
            add(p + a + "_ln.bias", GGML_TYPE_F32, s);
            add(p + a + ".query.weight", wtype, s, s);
            add(p + a + ".query.bias", GGML_TYPE_F32, s);
            add(p + a + ".key.weight", wtype, s, s);
            add(p + a + ".value.weight", wtype, s, s);
            add(p + a + ".value.bias", GGML_TYPE_F32, s);
            add(p + a + ".out.weight", wtype, s, s);
            add(p + a + ".out.bias", GGML_TYPE_F32, s);
        }
    };
    add("encoder.positional_embedding", GGML_TYPE_F32, s, audio_ctx);
    add("encoder.conv1.weight", conv, 3, n_mels, s);
    add("encoder.conv1.bias", GGML_TYPE_F32, 1, s);
    add("encoder.conv2.weight", conv, 3, s, s);
    add("encoder.conv2.bias", GGML_TYPE_F32, 1, s);
    add("encoder.ln_post.weight", GGML_TYPE_F32, s);
    add("encoder.ln_post.bias", GGML_TYPE_F32, s);
    // Stops at the first size that does not fit, as the result is already decided.
    for (std::int64_t i = 0; i < audio_layers && fits; ++i) block("encoder.blocks." + std::to_string(i) + ".", false);
    add("decoder.positional_embedding", GGML_TYPE_F32, s, text_ctx);
    add("decoder.token_embedding.weight", wtype, s, n_vocab);
    add("decoder.ln.weight", GGML_TYPE_F32, s);
    add("decoder.ln.bias", GGML_TYPE_F32, s);
    for (std::int64_t i = 0; i < text_layers && fits; ++i) block("decoder.blocks." + std::to_string(i) + ".", true);
    if (!fits) return std::nullopt;
    return out;
}

}  // namespace

quillet::Expected<void, std::string> check_model_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error-code overload reports a missing or unreadable file as a reason instead of
    // throwing.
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
    // Layer counts may be zero, which simply yields no blocks. Head counts must be positive before
    // they are used as divisors below.
    if (n_vocab <= 0 || audio_ctx <= 0 || audio_state <= 0 || audio_head <= 0 || audio_layer < 0 || text_ctx <= 0 ||
        text_state <= 0 || text_head <= 0 || text_layer < 0 || n_mels <= 0)
        return bad("implausible model dimensions in the header");
    if (audio_state != text_state) return bad("audio and text state sizes differ");
    if (audio_state % audio_head != 0 || text_state % text_head != 0)
        return bad("state size not divisible by the head count");

    std::int32_t filter_mels = 0, filter_fft = 0;
    if (!r.value(filter_mels) || !r.value(filter_fft)) return bad("truncated in the mel filters");
    // Negative values must go before the unsigned casts below. Two non-negative 32-bit numbers
    // times four bytes still fit in 64 bits: 80 x 201 filters take 64320 bytes.
    if (filter_mels < 0 || filter_fft < 0) return bad("implausible mel filter size");
    if (!r.skip(std::uint64_t(filter_mels) * std::uint64_t(filter_fft) * sizeof(float)))
        return bad("truncated in the mel filters");

    std::int32_t vocab_entries = 0;
    if (!r.value(vocab_entries) || vocab_entries < 0) return bad("truncated in the vocabulary");
    for (std::int32_t i = 0; i < vocab_entries; ++i) {
        std::uint32_t len = 0;
        // Each entry uses at least the four bytes of its length, so an inflated entry count runs
        // out of file and fails here.
        if (!r.value(len) || !r.skip(len)) return bad("truncated in the vocabulary");
    }

    const auto wtype = weight_type(hp[10]);
    if (!wtype) return bad("unknown weight type " + std::to_string(hp[10]) + " in the header");
    // Every tensor header takes at least 16 bytes, which bounds the layer counts before anything
    // is built from them.
    if (std::uint64_t(audio_layer) * 15 + std::uint64_t(text_layer) * 24 + 11 > size / 16)
        return bad("implausible model dimensions in the header");
    auto expected = expected_tensors(hp, *wtype);
    if (!expected) return bad("implausible model dimensions in the header");

    int tensors = 0;
    // Ends only when exactly nothing is left, so stray bytes after the last tensor are parsed as
    // another header and rejected.
    while (r.left() > 0) {
        std::int32_t n_dims = 0, name_len = 0, type = 0;
        if (!r.value(n_dims) || !r.value(name_len) || !r.value(type)) return bad("truncated in a tensor header");
        if (n_dims < 1 || n_dims > 4 || name_len < 0 || name_len > MAX_NAME_LENGTH) return bad("malformed tensor header");
        // The range test comes first because ggml looks the type up in a table. The block size
        // test then protects the remainder taken below.
        if (type < 0 || type >= GGML_TYPE_COUNT || ggml_blck_size(static_cast<ggml_type>(type)) <= 0 ||
            ggml_type_size(static_cast<ggml_type>(type)) == 0)
            return bad("unknown tensor type");
        // Dimensions the file does not list stay 1, so a bias stored as just 384 compares equal to
        // the expected 384 x 1 x 1 x 1.
        std::int64_t ne[4] = {1, 1, 1, 1};
        for (int d = 0; d < n_dims; ++d) {
            std::int32_t v = 0;
            if (!r.value(v)) return bad("truncated in a tensor header");
            if (v <= 0) return bad("malformed tensor header");
            ne[d] = v;
        }
        std::string name(static_cast<std::size_t>(name_len), '\0');
        if (!r.read(name.data(), name.size())) return bad("truncated in a tensor header");
        const auto t = static_cast<ggml_type>(type);
        if (ne[0] % ggml_blck_size(t) != 0) return bad("malformed tensor header");
        // Multiplied step by step against what is left, so absurd dimensions cannot overflow.
        std::uint64_t bytes = static_cast<std::uint64_t>(ggml_row_size(t, ne[0]));
        for (int d = 1; d < 4; ++d) {
            // Also covers one-dimensional tensors, whose row size is compared with the remaining
            // bytes on the first round.
            if (bytes > r.left() / std::uint64_t(ne[d])) return bad("truncated in tensor data");
            bytes *= std::uint64_t(ne[d]);
        }
        // The engine reads as many bytes as the header's tensor holds, so a tensor that differs in
        // shape or size from what the header describes misaligns everything after it.
        const auto found = expected->find(name);
        if (found == expected->end()) return bad("unknown tensor '" + name + "'");
        ExpectedTensor& want = found->second;
        if (want.seen) return bad("tensor '" + name + "' appears twice");
        want.seen = true;
        if (ne[0] != want.ne[0] || ne[1] != want.ne[1] || ne[2] != want.ne[2] || ne[3] != want.ne[3] ||
            bytes != want.bytes)
            return bad("tensor '" + name + "' does not match the header's dimensions");
        if (!r.skip(bytes)) return bad("truncated in tensor data");
        ++tensors;
    }
    // Gives a file that stops after its vocabulary its own message; otherwise the loop below would
    // report it as a single missing tensor.
    if (tensors == 0) return bad("no tensors (truncated after the vocabulary)");
    // Catches a file cut exactly between two tensors, which the walk above reads to its end
    // without an error.
    for (const auto& [name, t] : *expected)
        if (!t.seen) return bad("missing tensor '" + name + "'");
    return {};
}

}  // namespace voice_asr_whisper
