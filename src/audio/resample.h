// Sample-rate conversion to the recogniser's 16 kHz: a streaming windowed-sinc resampler
// (33 taps, Blackman window over 32 input samples, cutoff at the lower of the two Nyquist
// frequencies). `push` runs inside the microphone callback, so it does no I/O and no locking.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace voice_audio {

class StreamingResampler {
public:
    // Either rate 0 (with the other not 0) makes a resampler that yields nothing: there is no
    // meaningful ratio, and the arithmetic would otherwise never stop producing outputs.
    StreamingResampler(std::uint32_t in_rate, std::uint32_t out_rate);

    // Takes mono normalised floats; returns the outputs whose 16 right-hand input samples have
    // now arrived.
    std::vector<float> push(std::span<const float> input);

    // End of stream: the remaining outputs, up to 15 input samples past the last one pushed.
    std::vector<float> flush();

    double ratio() const { return ratio_; }
    double cutoff() const { return cutoff_; }
    bool passthrough() const { return passthrough_; }

private:
    std::vector<float> drain_ready(bool end_of_stream);
    double weighted_sum(double pos, std::int64_t center) const;
    double weighted_sum_from_table() const;
    float sample_or_zero(std::int64_t k) const;
    std::size_t pending_size() const { return pending_.size() - head_; }
    void advance_phase();

    // `pending` is pending_[head_..]; consumed samples are dropped in bulk once they make up
    // half the vector, so trimming one at a time stays cheap.
    std::vector<float> pending_;
    std::size_t head_ = 0;
    double ratio_ = 0.0;
    double cutoff_ = 0.0;
    std::uint64_t base_ = 0;
    std::uint64_t total_in_ = 0;
    std::uint64_t next_out_ = 0;
    bool passthrough_ = false;
    bool silent_ = false;

    // Phase cache. With integer rates, output n sits at input position n * in / out, whose
    // fractional part takes only out / gcd(in, out) values (one for 48 kHz, 160 for 44.1 kHz),
    // so each phase's 33 weights are computed once instead of ~100 trigonometric calls per
    // output. The exact phase is tracked in integers; it differs from the floating-point
    // position by rounding noise only. Unusual rate pairs with too many phases use the formula
    // directly.
    std::vector<double> table_;        // phase_count_ rows of 33 weights
    std::uint64_t phase_count_ = 0;    // out / gcd; 0 when the table is not used
    std::uint64_t phase_step_ = 0;     // in / gcd
    std::uint64_t phase_ = 0;          // numerator of next_out_'s exact fractional position
    std::uint64_t exact_center_ = 0;   // floor of next_out_'s exact position
};

// Converts a whole mono buffer at `in_rate` to 16 kHz (a copy when it already is): push, then
// flush, so the result runs about 16 input samples' worth past the end.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t in_rate);

}  // namespace voice_audio
