/*
 * Turns a file's duration into a store size in whole seconds, with a warning text when the cap
 * cuts that size down.
 */
#include "app/transcribe/sample_store_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace transcribe {
namespace {

constexpr double SAMPLE_STORE_CAP_SECS = 3600.0;
constexpr double SAMPLE_STORE_HEADROOM_SECS = 10.0;

}  // namespace

SampleStorePlan plan_sample_store(double duration_secs) {
    SampleStorePlan plan;
    const double wanted = std::ceil(duration_secs) + SAMPLE_STORE_HEADROOM_SECS;
    // The cap is applied before the cast, so a very long duration can't overflow the integer.
    // 125.3 s gives 126 + 10 = 136; 4000 s wants 4010 and gets 3600.
    plan.max_utterance_secs = static_cast<std::uint32_t>(std::min(wanted, SAMPLE_STORE_CAP_SECS));
    if (wanted > SAMPLE_STORE_CAP_SECS) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "WARNING: %.0fs input exceeds the %.0fs ASR ring-buffer cap -- the FIRST ~%.0fs of this "
                      "recording will be silently dropped (sliding-window truncation) before transcription even "
                      "starts, independent of the long-form content-drop warning above.",
                      duration_secs, SAMPLE_STORE_CAP_SECS, wanted - SAMPLE_STORE_CAP_SECS);
        plan.cap_warning = text;
    }
    return plan;
}

}  // namespace transcribe
