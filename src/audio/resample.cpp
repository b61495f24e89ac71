#include "audio/resample.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace voice_audio {
namespace {

constexpr int HALF_WIDTH = 16;             // taps on each side of the center
constexpr int TAPS = 2 * HALF_WIDTH + 1;   // 33
constexpr std::int64_t STREAM_MARGIN = -17;
constexpr std::int64_t FLUSH_MARGIN = 15;
// Conversion to 16 kHz from any integer rate has at most 16000 phases (4 MB of weights, built in
// a few tens of milliseconds); only other output rates can need more.
constexpr std::uint64_t MAX_CACHED_PHASES = 16000;
constexpr std::uint32_t OUTPUT_RATE = 16000;

// The weight of an input sample at distance x (in input samples) from the output position:
// Blackman window over 32 samples times the low-pass sinc scaled by the cutoff.
double tap_weight(double x, double cutoff) {
    if (std::abs(x) > HALF_WIDTH) return 0.0;
    constexpr double pi = std::numbers::pi;
    const double u = (x + HALF_WIDTH) * 0.03125;
    const double window = 0.42 - 0.5 * std::cos(2.0 * pi * u) + 0.08 * std::cos(4.0 * pi * u);
    const double cx = cutoff * x;
    const double sinc = std::abs(cx) < 1e-9 ? 1.0 : std::sin(pi * cx) / (pi * cx);
    return window * (cutoff * sinc);
}

}  // namespace

StreamingResampler::StreamingResampler(std::uint32_t in_rate, std::uint32_t out_rate) {
    passthrough_ = in_rate == out_rate;
    if (passthrough_) return;
    if (in_rate == 0 || out_rate == 0) {
        silent_ = true;
        return;
    }
    ratio_ = static_cast<double>(out_rate) / static_cast<double>(in_rate);
    cutoff_ = std::min(ratio_, 1.0);

    const std::uint64_t g = std::gcd(in_rate, out_rate);
    if (out_rate / g <= MAX_CACHED_PHASES) {
        phase_count_ = out_rate / g;
        phase_step_ = in_rate / g;
        table_.resize(phase_count_ * TAPS);
        for (std::uint64_t p = 0; p < phase_count_; ++p) {
            const double frac = static_cast<double>(p) / static_cast<double>(phase_count_);
            for (int m = -HALF_WIDTH; m <= HALF_WIDTH; ++m) {
                table_[p * TAPS + static_cast<std::uint64_t>(m + HALF_WIDTH)] = tap_weight(frac - m, cutoff_);
            }
        }
    }
}

std::vector<float> StreamingResampler::push(std::span<const float> input) {
    if (passthrough_) return {input.begin(), input.end()};
    if (silent_) return {};
    if (head_ > 0 && head_ * 2 >= pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    pending_.insert(pending_.end(), input.begin(), input.end());
    total_in_ += input.size();
    return drain_ready(false);
}

std::vector<float> StreamingResampler::flush() {
    if (passthrough_ || silent_) return {};
    auto out = drain_ready(true);
    pending_.clear();
    head_ = 0;
    base_ = total_in_;
    return out;
}

float StreamingResampler::sample_or_zero(std::int64_t k) const {
    if (k < static_cast<std::int64_t>(base_)) return 0.0f;
    const auto offset = static_cast<std::uint64_t>(k) - base_;
    if (offset >= pending_size()) return 0.0f;
    return pending_[head_ + offset];
}

// The formula as written: every tap's weight computed from the floating-point position.
double StreamingResampler::weighted_sum(double pos, std::int64_t center) const {
    double sum = 0.0;
    for (std::int64_t k = center - HALF_WIDTH; k <= center + HALF_WIDTH; ++k) {
        // A sample outside `pending` contributes nothing, which is what a zero contributes.
        const float s = sample_or_zero(k);
        if (s == 0.0f) continue;
        sum += tap_weight(pos - static_cast<double>(k), cutoff_) * s;
    }
    return sum;
}

double StreamingResampler::weighted_sum_from_table() const {
    const double* w = &table_[phase_ * TAPS];
    const auto first = static_cast<std::int64_t>(exact_center_) - HALF_WIDTH;
    const auto lo = static_cast<std::int64_t>(base_);
    const auto hi = lo + static_cast<std::int64_t>(pending_size());
    double sum = 0.0;
    if (first >= lo && first + TAPS <= hi) {
        const float* x = &pending_[head_ + static_cast<std::size_t>(first - lo)];
        for (int t = 0; t < TAPS; ++t) sum += w[t] * x[t];
        return sum;
    }
    // Only the first and last outputs of a stream reach past the samples held.
    for (int t = 0; t < TAPS; ++t) sum += w[t] * sample_or_zero(first + t);
    return sum;
}

void StreamingResampler::advance_phase() {
    if (phase_count_ == 0) return;
    phase_ += phase_step_;
    exact_center_ += phase_ / phase_count_;
    phase_ %= phase_count_;
}

std::vector<float> StreamingResampler::drain_ready(bool end_of_stream) {
    std::vector<float> out;
    if (total_in_ == 0) return out;
    const std::int64_t limit = static_cast<std::int64_t>(total_in_) + (end_of_stream ? FLUSH_MARGIN : STREAM_MARGIN);
    std::int64_t center = 0;
    while (true) {
        const double pos = static_cast<double>(next_out_) / ratio_;
        center = static_cast<std::int64_t>(std::floor(pos));
        if (center > limit) break;
        const double sum = phase_count_ != 0 ? weighted_sum_from_table() : weighted_sum(pos, center);
        out.push_back(static_cast<float>(sum));
        ++next_out_;
        advance_phase();
    }
    while (pending_size() > 0 && static_cast<std::int64_t>(base_) < center - HALF_WIDTH) {
        ++head_;
        ++base_;
    }
    return out;
}

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t in_rate) {
    if (in_rate == OUTPUT_RATE) return {samples.begin(), samples.end()};
    StreamingResampler r(in_rate, OUTPUT_RATE);
    std::vector<float> out;
    // One allocation of the final size up front: a file with an absurdly low rate then fails at
    // once with bad_alloc (which the decoder reports) instead of growing until memory runs out.
    if (in_rate != 0) {
        out.reserve(static_cast<std::size_t>(static_cast<double>(samples.size() + 16) * r.ratio()) + 2);
    }
    auto pushed = r.push(samples);
    out.insert(out.end(), pushed.begin(), pushed.end());
    auto rest = r.flush();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace voice_audio
