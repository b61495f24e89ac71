/*
 * Builds a whisper model whose weights are calculated, not trained. write_model runs write_file
 * once, measures the result and, if it is too small, runs it again with filler vocabulary.
 * write_file checks the script, gives scripted and control tokens an embedding channel each,
 * solves for the magnitudes that yield the wanted logits, and lists the token-to-token steps as
 * Unit entries. Writer then streams header, filters, vocabulary and tensors in that order, with
 * the units becoming the MLP weights of decoder layer 0. Embedding and units share the same
 * magnitudes, so the two must change together.
 */
#include "make_test_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace make_test_model {
namespace {

constexpr std::uint32_t GGML_MAGIC = 0x67676d6c;  // "ggml"
constexpr std::int32_t FTYPE_F16 = 1;
constexpr std::int32_t TYPE_F32 = 0;
constexpr std::int32_t TYPE_F16 = 1;
constexpr int N_FFT_BINS = 201;  // 1 + 400 / 2, the engine's fixed FFT size
constexpr float LAYER_NORM_EPS = 1e-5f;

// Logit of a scripted token when it is the decoder's only target: e^25 against roughly 50000
// other tokens at logit 0 leaves it a probability of 1 - 7e-7.
constexpr double CERTAIN_LOGIT = 25.0;
// The closing timestamp must beat end of text in timestamp mode; in no-timestamp mode the engine
// masks every timestamp and end of text wins.
constexpr double CLOSING_TIMESTAMP_LOGIT = 28.0;
// Size of the residual-stream vector the lookup table writes; large against the layer-norm eps.
constexpr float TARGET_AMPLITUDE = 4.0f;
// Pre-activation of a firing hidden unit; GELU is the identity there and ~0 at its negative.
constexpr double FIRING_PRE_ACTIVATION = 8.0;

// Special token ids, English-only numbering; multilingual vocabularies shift them.
struct SpecialTokens {
    int eot = 50256, sot = 50257, transcribe = 50358, not_ts = 50362, beg = 50363;
};

SpecialTokens special_tokens(int n_vocab) {
    SpecialTokens t;
    if (n_vocab >= 51865) {
        // For 51865 entries dt is 99 - 98 = 1, so every id moves up by one; for 51866 it is 2,
        // giving transcribe 50360 but end of text still 50257. The first two ids sit below the
        // language tokens, so extra languages do not move them.
        const int dt = (n_vocab - 51765 - 1) - 98;
        t.eot += 1;
        t.sot += 1;
        t.transcribe += dt;
        t.not_ts += dt;
        t.beg += dt;
    }
    return t;
}

// IEEE 754 binary16, round to nearest even.
std::uint16_t to_half(float f) {
    const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::uint32_t abs = x & 0x7fffffffu;
    // From 65536 up the result is infinity, or a quiet NaN if the input was NaN. Values just below
    // that can still become infinity through the rounding carry further down.
    if (abs >= 0x47800000u) return static_cast<std::uint16_t>(sign | (abs > 0x7f800000u ? 0x7e00u : 0x7c00u));
    if (abs < 0x38800000u) {  // subnormal or zero in half precision
        // Half subnormals count in steps of 2^-24, so the scaled value is the mantissa itself.
        // Rounding up to 1024 gives 0x400, which is the smallest normal half, so the boundary
        // needs no special case.
        const float scaled = std::bit_cast<float>(abs) * 16777216.0f;  // 2^24
        return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(scaled)));
    }
    std::uint32_t mant = abs & 0x7fffffu;
    // Moves the exponent bias from 127 to 15. For 1.0f the exponent field is 127 - 112 = 15, and
    // the result is 15 << 10 = 0x3c00.
    std::uint32_t exp = (abs >> 23) - 112;
    std::uint32_t h = (exp << 10) | (mant >> 13);
    const std::uint32_t rest = mant & 0x1fffu;
    // 0x1000 is exactly half of the 13 dropped bits, so a tie rounds up only when h is odd. A
    // carry out of the mantissa runs into the exponent, which is the correct next value.
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
}

// The tanh form of GELU. write_file divides by its value at the firing point, so it has to agree
// with the activation the engine applies.
double gelu(double x) {
    return 0.5 * x * (1.0 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x)));
}

// The value a layer norm (weight 1, bias 0) gives the single non-zero component of a vector that
// has one component `g` and zeros elsewhere.
double normalized_one_hot(double g, int dims) {
    const double mean = g / dims;
    const double var = g * g / dims - mean * mean;
    // For g = 1 and 64 dimensions this is 0.9844 / 0.1241, about 7.935, close to sqrt(63). Without
    // the epsilon the result would not depend on g at all.
    return (g - mean) / std::sqrt(var + LAYER_NORM_EPS);
}

// Streams the binary format in host byte order. A failed write leaves the stream in its failed
// state, so callers may skip checking single writes as long as they test finish() at the end.
class Writer {
public:
    explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(out_); }

    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void raw(const void* p, std::size_t n) { out_.write(static_cast<const char*>(p), static_cast<std::streamsize>(n)); }

    // The fields are read by position: dimension count, name length, type, dimensions, then the
    // name without a terminator. The data must follow at once, and the first dimension is the one
    // that varies fastest.
    void tensor_header(const std::string& name, std::vector<std::int32_t> ne, std::int32_t type) {
        i32(static_cast<std::int32_t>(ne.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(type);
        for (auto n : ne) i32(n);
        raw(name.data(), name.size());
    }

    void f32_tensor(const std::string& name, std::vector<std::int32_t> ne, const std::vector<float>& data) {
        tensor_header(name, std::move(ne), TYPE_F32);
        raw(data.data(), data.size() * sizeof(float));
    }
    void f16_tensor(const std::string& name, std::vector<std::int32_t> ne, const std::vector<float>& data) {
        tensor_header(name, std::move(ne), TYPE_F16);
        std::vector<std::uint16_t> half(data.size());
        for (std::size_t i = 0; i < data.size(); ++i) half[i] = to_half(data[i]);
        raw(half.data(), half.size() * sizeof(std::uint16_t));
    }
    void zero_f32(const std::string& name, std::vector<std::int32_t> ne) {
        // `ne` is copied, not moved: argument evaluation order is unspecified, so a move could
        // empty it before count() reads it.
        f32_tensor(name, ne, std::vector<float>(count(ne), 0.0f));
    }
    void zero_f16(const std::string& name, std::vector<std::int32_t> ne) {
        tensor_header(name, ne, TYPE_F16);
        const std::vector<std::uint16_t> zeros(count(ne), 0);
        raw(zeros.data(), zeros.size() * sizeof(std::uint16_t));
    }

    bool finish() {
        // Buffered bytes may fail only when they reach the disk, so the state is tested after
        // flush and close.
        out_.flush();
        out_.close();
        return !out_.fail();
    }

private:
    static std::size_t count(const std::vector<std::int32_t>& ne) {
        std::size_t n = 1;
        for (auto v : ne) n *= static_cast<std::size_t>(v);
        return n;
    }
    std::ofstream out_;
};

// One hidden unit of the lookup table: fires on `prev`'s channel, writes `targets`.
struct Unit {
    int prev_channel;
    // Must equal the value stored in the previous token's embedding row, since it sets the unit's
    // gain and is subtracted again from the residual stream.
    double prev_magnitude;
    std::vector<std::pair<int, float>> targets;  // channel, amplitude
};

// Writes the attention part of a layer as zeros; the caller adds the MLP tensors. With a zero
// output projection and bias, attention adds nothing to the residual stream. Whisper's key
// projection has no bias, hence the missing tensor. Encoder layers pass `cross` as false.
void write_block(Writer& w, const std::string& prefix, int state, bool cross) {
    const std::string p = prefix;
    auto ln = [&](const std::string& name) {
        w.zero_f32(p + name + ".weight", {state});
        w.zero_f32(p + name + ".bias", {state});
    };
    auto attn = [&](const std::string& name) {
        w.zero_f16(p + name + ".query.weight", {state, state});
        w.zero_f32(p + name + ".query.bias", {state});
        w.zero_f16(p + name + ".key.weight", {state, state});
        w.zero_f16(p + name + ".value.weight", {state, state});
        w.zero_f32(p + name + ".value.bias", {state});
        w.zero_f16(p + name + ".out.weight", {state, state});
        w.zero_f32(p + name + ".out.bias", {state});
    };
    ln("attn_ln");
    attn("attn");
    if (cross) {
        ln("cross_attn_ln");
        attn("cross_attn");
    }
}

}  // namespace

ModelShape small_shape() { return ModelShape{}; }

ModelShape tiny_en_shape() {
    ModelShape s;
    // Audio and text state are set together because write_file rejects shapes where they differ.
    s.n_audio_state = s.n_text_state = 384;
    s.n_audio_head = s.n_text_head = 6;
    s.n_audio_layer = s.n_text_layer = 4;
    return s;
}

ModelShape base_en_shape() {
    ModelShape s;
    s.n_audio_state = s.n_text_state = 512;
    s.n_audio_head = s.n_text_head = 8;
    s.n_audio_layer = s.n_text_layer = 6;
    return s;
}

// Runs of whitespace collapse and punctuation stays attached: "ask  not, you" gives " ask", "
// not,", " you". A blank sentence gives an empty list, which write_model refuses.
std::vector<std::string> tokens_from_sentence(const std::string& sentence) {
    std::vector<std::string> tokens;
    std::istringstream in(sentence);
    std::string word;
    while (in >> word) tokens.push_back(" " + word);
    return tokens;
}

std::string script_text(const Script& script) {
    std::string text;
    for (const auto& t : script.tokens) text += t;
    return text;
}

// Channels 0-4 are the control tokens; scripted token i owns channel 5 + i.
std::size_t max_script_tokens(const ModelShape& shape) {
    // The default 64 channels leave room for 59 tokens. The comparison comes before the cast so
    // that a tiny state size gives 0 and not a huge wrapped number.
    return shape.n_text_state > 5 ? static_cast<std::size_t>(shape.n_text_state - 5) : 0;
}

namespace {
quillet::Result<void> write_file(const std::filesystem::path& path, const ModelShape& shape, const Script& script,
                                 const std::vector<std::uint32_t>& filler);
}  // namespace

// Measures the file rather than predicting its size, then rewrites it from the start if filler is
// needed. The result is at least min_file_bytes long and can overshoot by up to 4 bytes.
quillet::Result<void> write_model(const std::filesystem::path& path, const ModelShape& shape, const Script& script) {
    if (auto r = write_file(path, shape, script, {}); !r) return r;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return quillet::fail("cannot read back " + path.string());
    if (size >= script.min_file_bytes) return {};
    // Each filler entry costs its length plus a 4-byte length field.
    constexpr std::uint64_t CHUNK = 1 << 20;
    std::uint64_t missing = script.min_file_bytes - size;
    std::vector<std::uint32_t> filler;
    while (missing > 0) {
        // With 3000000 bytes missing, the entries are 1048576, 1048576 and 902836 long, which with
        // their length fields add up exactly. With 4 or fewer missing, a 1-byte entry costs 5, and
        // the inner min() keeps the unsigned subtraction from wrapping.
        const std::uint64_t len = std::max<std::uint64_t>(1, std::min(CHUNK, missing > 4 ? missing - 4 : 1));
        filler.push_back(static_cast<std::uint32_t>(len));
        missing -= std::min(missing, len + 4);
    }
    return write_file(path, shape, script, filler);
}

namespace {
quillet::Result<void> write_file(const std::filesystem::path& path, const ModelShape& shape, const Script& script,
                                 const std::vector<std::uint32_t>& filler) {
    const int D = shape.n_text_state;
    const std::size_t n = script.tokens.size();
    // The cross-attention tensors are written square, so they fit only when encoder output and
    // decoder state have the same width.
    if (shape.n_audio_state != D) return quillet::fail("audio and text state sizes must be equal");
    if (n == 0) return quillet::fail("the script needs at least one token");
    if (n > max_script_tokens(shape))
        return quillet::fail("the script has " + std::to_string(n) + " tokens; this shape holds at most " +
                             std::to_string(max_script_tokens(shape)));
    if (script.uncertain_token && *script.uncertain_token >= n) return quillet::fail("uncertain token index out of range");
    if (!(script.uncertain_probability > 0.0f && script.uncertain_probability < 1.0f))
        return quillet::fail("uncertain probability must lie strictly between 0 and 1");
    for (const auto& t : script.tokens)
        if (t.empty()) return quillet::fail("script tokens must not be empty");

    const SpecialTokens sp = special_tokens(shape.n_vocab);
    // Also guarantees that the last id, used below as the closing timestamp, is not below the
    // first timestamp id.
    if (shape.n_vocab < sp.beg + 1) return quillet::fail("vocabulary too small for the engine's special tokens");

    // Vocabulary ids: 0 is the single space (the engine looks it up by text), 1..n the script.
    // Everything after is named by the engine itself when it loads the file.
    const int first_script_id = 1;
    enum { C_NOT = 0, C_SOT = 1, C_EOT = 2, C_TS = 3, C_TRANSCRIBE = 4, C_SCRIPT = 5 };
    // In the default vocabulary this is 51863, or 1500 steps of 0.02 s after the first timestamp
    // 50363.
    const int closing_ts = shape.n_vocab - 1;  // <|30.00|>: the segment covers the whole window

    // Value of a lone non-zero component after layer norm, ignoring the epsilon. A token's logit
    // is this times its embedding magnitude, so with 64 channels a scripted token needs 25 / 7.94,
    // about 3.15.
    const double sq = std::sqrt(static_cast<double>(D - 1));
    const double two_target = std::sqrt((D - 2) / 2.0);  // layer norm of two equal components
    std::vector<double> magnitude(n, CERTAIN_LOGIT / sq);
    // End of text appears beside the closing timestamp after the last word, where each normalizes
    // to only sqrt(31) = 5.57 with 64 channels. Its magnitude is therefore larger, about 4.49.
    const double eot_magnitude = CERTAIN_LOGIT / two_target;
    const double ts_magnitude = CLOSING_TIMESTAMP_LOGIT / two_target;
    const double control_magnitude = 1.0;
    if (script.uncertain_token) {
        // Everything the engine does not mask competes: ids up to and including end of text.
        double rest = static_cast<double>(sp.eot + 1) - static_cast<double>(n) - 1.0;
        // Channels that are not the target normalize to -1 / sq, so other scripted tokens and end
        // of text get slightly negative logits. The remaining ids have zero embeddings, logit 0
        // and a weight of exactly 1 each, as counted in `rest`.
        for (std::size_t i = 0; i < n; ++i)
            if (i != *script.uncertain_token) rest += std::exp(-magnitude[i] / sq);
        rest += std::exp(-eot_magnitude / sq);
        const double p = script.uncertain_probability;
        // Solves p = e^L / (e^L + rest) for the logit L, then divides by sq to get a magnitude. At
        // p = 0.5, L is ln(rest), about 10.8, so the token still beats the others, which are near
        // 0.
        magnitude[*script.uncertain_token] = std::log(rest * p / (1.0 - p)) / sq;
    }

    // Lookup table: previous token -> next.
    std::vector<Unit> units;
    const float a = TARGET_AMPLITUDE;
    // The prompt can end in any of these three tokens, depending on language support and timestamp
    // mode, so each one leads to the first scripted token.
    for (int c : {int(C_NOT), int(C_SOT), int(C_TRANSCRIBE)}) units.push_back({c, control_magnitude, {{C_SCRIPT, a}}});
    for (std::size_t i = 0; i + 1 < n; ++i)
        units.push_back({C_SCRIPT + int(i), magnitude[i], {{C_SCRIPT + int(i) + 1, a}}});
    // Both targets get equal amplitude, and the magnitudes decide: logit 28 for the timestamp
    // against 25 for end of text. If timestamps are masked, end of text is left as the winner.
    units.push_back({C_SCRIPT + int(n) - 1, magnitude[n - 1], {{C_TS, a}, {C_EOT, a}}});
    units.push_back({C_TS, ts_magnitude, {{C_EOT, a}}});
    if (units.size() > static_cast<std::size_t>(4 * D)) return quillet::fail("script too long for this shape");

    Writer w(path);
    if (!w.ok()) return quillet::fail("cannot create " + path.string());

    w.u32(GGML_MAGIC);
    // The loader reads these by position, so their order is part of the format.
    for (int v : {shape.n_vocab, shape.n_audio_ctx, shape.n_audio_state, shape.n_audio_head, shape.n_audio_layer,
                  shape.n_text_ctx, shape.n_text_state, shape.n_text_head, shape.n_text_layer, shape.n_mels})
        w.i32(v);
    w.i32(FTYPE_F16);

    // Mel filters: all zero; the spectrogram's content is irrelevant to a model that ignores it.
    w.i32(shape.n_mels);
    w.i32(N_FFT_BINS);
    const std::vector<float> filters(static_cast<std::size_t>(shape.n_mels) * N_FFT_BINS, 0.0f);
    w.raw(filters.data(), filters.size() * sizeof(float));

    // Ids from end of text upward are special tokens, so the stored vocabulary has to stay below
    // them.
    if (n + 1 + filler.size() >= static_cast<std::size_t>(sp.eot)) return quillet::fail("too much vocabulary filler");
    w.i32(static_cast<std::int32_t>(n + 1 + filler.size()));
    w.u32(1);
    w.raw(" ", 1);
    for (const auto& t : script.tokens) {
        w.u32(static_cast<std::uint32_t>(t.size()));
        w.raw(t.data(), t.size());
    }
    for (std::size_t i = 0; i < filler.size(); ++i) {
        // Distinct texts, so each filler entry is its own token.
        std::string text = "~filler" + std::to_string(i) + "~";
        // Resizing pads or cuts the text so that it matches the length field written next; a
        // 1-byte entry becomes just "~".
        text.resize(filler[i], '~');
        w.u32(filler[i]);
        w.raw(text.data(), text.size());
    }

    // Encoder: zero everywhere, so its output (and with it the cross attention) is zero.
    const int S = shape.n_audio_state;
    w.zero_f32("encoder.positional_embedding", {S, shape.n_audio_ctx});
    w.zero_f16("encoder.conv1.weight", {3, shape.n_mels, S});
    w.zero_f32("encoder.conv1.bias", {1, S});
    w.zero_f16("encoder.conv2.weight", {3, S, S});
    w.zero_f32("encoder.conv2.bias", {1, S});
    w.zero_f32("encoder.ln_post.weight", {S});
    w.zero_f32("encoder.ln_post.bias", {S});
    for (int l = 0; l < shape.n_audio_layer; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l) + ".";
        w.zero_f32(p + "mlp_ln.weight", {S});
        w.zero_f32(p + "mlp_ln.bias", {S});
        w.zero_f16(p + "mlp.0.weight", {S, 4 * S});
        w.zero_f32(p + "mlp.0.bias", {4 * S});
        w.zero_f16(p + "mlp.2.weight", {4 * S, S});
        w.zero_f32(p + "mlp.2.bias", {S});
        write_block(w, p, S, false);
    }

    // Decoder.
    w.zero_f32("decoder.positional_embedding", {D, shape.n_text_ctx});
    {
        // One row of D values per vocabulary id. Whisper uses this matrix both to embed input
        // tokens and to project the output to logits, so a single magnitude serves both ends. With
        // 64 channels the first scripted token (id 1, channel 5) is stored at index 69.
        std::vector<float> embedding(static_cast<std::size_t>(D) * shape.n_vocab, 0.0f);
        auto set = [&](int id, int channel, double g) {
            embedding[static_cast<std::size_t>(id) * D + channel] = static_cast<float>(g);
        };
        set(sp.not_ts, C_NOT, control_magnitude);
        set(sp.sot, C_SOT, control_magnitude);
        set(sp.transcribe, C_TRANSCRIBE, control_magnitude);
        set(sp.eot, C_EOT, eot_magnitude);
        set(closing_ts, C_TS, ts_magnitude);
        for (std::size_t i = 0; i < n; ++i) set(first_script_id + int(i), C_SCRIPT + int(i), magnitude[i]);
        w.f16_tensor("decoder.token_embedding.weight", {D, shape.n_vocab}, embedding);
    }
    // The final norm needs weight 1; a zero weight would flatten every logit to 0.
    w.f32_tensor("decoder.ln.weight", {D}, std::vector<float>(D, 1.0f));
    w.zero_f32("decoder.ln.bias", {D});
    for (int l = 0; l < shape.n_text_layer; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l) + ".";
        // The table sits in layer 0 only. Later layers write zeros, so the residual stream passes
        // through them unchanged.
        if (l == 0) {
            const int H = 4 * D;
            std::vector<float> w0(static_cast<std::size_t>(H) * D, 0.0f), b0(H, 0.0f);
            std::vector<float> w1(static_cast<std::size_t>(D) * H, 0.0f);
            for (std::size_t j = 0; j < units.size(); ++j) {
                const Unit& u = units[j];
                const double h = normalized_one_hot(u.prev_magnitude, D);
                // The threshold lies halfway to h: on its own channel the unit receives 16 - 8 =
                // 8, and on others slightly under -8, where GELU is practically 0. For magnitude 1
                // and 64 channels the gain is about 2.016.
                const double gain = FIRING_PRE_ACTIVATION / (h / 2.0);
                w0[j * D + u.prev_channel] = static_cast<float>(gain);
                b0[j] = static_cast<float>(-gain * h / 2.0);
                const double out = gelu(FIRING_PRE_ACTIVATION);
                // w1 is [H inputs, D outputs]: output d reads row d.
                auto put = [&](int channel, double value) {
                    // Dividing by the unit's activation, about 8, makes its contribution equal
                    // `value`: a target of 4 is stored as 0.5.
                    w1[static_cast<std::size_t>(channel) * H + j] += static_cast<float>(value / out);
                };
                // The MLP output is added to the token's own embedding. Without this the previous
                // token would remain as a second component and disturb the final norm.
                // Half-precision rounding leaves a remainder that is tiny beside the amplitude of
                // 4.
                put(u.prev_channel, -u.prev_magnitude);  // cancel the residual embedding
                for (auto [channel, amp] : u.targets) put(channel, amp);
            }
            w.f32_tensor(p + "mlp_ln.weight", {D}, std::vector<float>(D, 1.0f));
            w.zero_f32(p + "mlp_ln.bias", {D});
            w.f16_tensor(p + "mlp.0.weight", {D, H}, w0);
            w.f32_tensor(p + "mlp.0.bias", {H}, b0);
            w.f16_tensor(p + "mlp.2.weight", {H, D}, w1);
            w.zero_f32(p + "mlp.2.bias", {D});
        } else {
            w.zero_f32(p + "mlp_ln.weight", {D});
            w.zero_f32(p + "mlp_ln.bias", {D});
            w.zero_f16(p + "mlp.0.weight", {D, 4 * D});
            w.zero_f32(p + "mlp.0.bias", {4 * D});
            w.zero_f16(p + "mlp.2.weight", {4 * D, D});
            w.zero_f32(p + "mlp.2.bias", {D});
        }
        write_block(w, p, D, true);
    }

    // Write errors from any earlier step surface here, so success is reported only after this
    // check.
    if (!w.finish()) return quillet::fail("failed writing " + path.string());
    return {};
}
}  // namespace

}  // namespace make_test_model
