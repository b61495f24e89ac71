/*
 * Converts 16 kHz sample counts to clock durations and renders commands and worker messages as
 * readable text, with debug_form choosing the layout by the variant's current alternative.
 */
#include "app/dictate/worker_messages.h"

#include "audio/capture_error.h"
#include "base/debug_quote.h"

namespace dictate {
namespace {

std::string duration(WorkerDuration d) {
    return voice_audio::duration_debug(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

// Gathers the lambdas' call operators into one visitor, so an alternative added to FromWorker
// without its own lambda stops debug_form from compiling.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

const char* debug_name(ToWorker command) {
    switch (command) {
        case ToWorker::Start: return "Start";
        case ToWorker::Stop: return "Stop";
        case ToWorker::Cancel: return "Cancel";
    }
    // Reached only by a value outside the enumerators.
    return "Start";
}

WorkerDuration audio_length(std::uint64_t samples) {
    // Divides in floating point to keep part seconds: 24000 samples give 1.5 s, where integer
    // division would give 1.
    return std::chrono::duration_cast<WorkerDuration>(
        std::chrono::duration<double>(static_cast<double>(samples) / 16000.0));
}

std::string debug_form(const FromWorker& message) {
    // std::visit needs one return type from all the lambdas, hence the std::string around the
    // fixed names.
    return std::visit(
        Overloaded{
            [](const Ready& m) {
                return "Ready { device: " + quillet::debug_quoted(m.device) + ", sample_rate: " +
                       std::to_string(m.sample_rate) + ", channels: " + std::to_string(m.channels) + " }";
            },
            [](const Failed& m) { return "Failed(" + quillet::debug_quoted(m.text) + ")"; },
            [](const Listening&) { return std::string("Listening"); },
            [](const Transcript& m) {
                return "Transcript { text: " + quillet::debug_quoted(m.text) + ", capture: " + duration(m.capture) +
                       ", recognition: " + duration(m.recognition) + ", normalization: " + duration(m.normalization) +
                       " }";
            },
            [](const NothingHeard&) { return std::string("NothingHeard"); },
            [](const UtteranceFailed& m) { return "UtteranceFailed(" + quillet::debug_quoted(m.text) + ")"; },
        },
        message);
}

}  // namespace dictate
