// Measures the silence guard's two candidate rules on WAV files: the WebRTC voice-activity
// detector (what the guard uses) and a plain loudness rule (peak and RMS level). Prints one line
// per file; bench/voice_activity.sh makes the inputs and runs it.
//
//   voice_activity_measure FILE.wav...
#include <cmath>
#include <cstdio>
#include <span>

#include "audio/decode.h"
#include "audio/voice_activity.h"

namespace {

double dbfs(double x) { return x <= 0 ? -120.0 : 20.0 * std::log10(x / 32768.0); }

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-28s %6s %7s %6s %5s %8s %8s %7s\n", "file", "secs", "voiced", "run", "vad", "peak_db", "rms_db",
                "loud%");
    for (int i = 1; i < argc; ++i) {
        auto samples = voice_audio::decode_wav_file(argv[i]);
        if (!samples) {
            std::fprintf(stderr, "%s: %s\n", argv[i], samples.error().display().c_str());
            return 1;
        }
        const auto activity = voice_audio::measure_voice_activity(*samples);
        double peak = 0, sum = 0;
        std::size_t loud = 0, frames = 0;
        // The loudness rule's own measure: 30 ms frames louder than -40 dBFS RMS.
        for (std::size_t at = 0; at + 480 <= samples->size(); at += 480, ++frames) {
            double fs = 0;
            for (std::size_t j = at; j < at + 480; ++j) fs += double((*samples)[j]) * (*samples)[j];
            if (dbfs(std::sqrt(fs / 480)) > -40) ++loud;
        }
        for (auto s : *samples) {
            peak = std::max(peak, std::fabs(double(s)));
            sum += double(s) * s;
        }
        const double rms = samples->empty() ? 0 : std::sqrt(sum / double(samples->size()));
        const char* name = argv[i];
        for (const char* p = argv[i]; *p; ++p)
            if (*p == '/') name = p + 1;
        std::printf("%-28s %6.2f %3zu/%-3zu %6zu %5s %8.1f %8.1f %6.1f%%\n", name, double(samples->size()) / 16000.0,
                    activity.voiced_frames, activity.frames, activity.longest_run,
                    voice_audio::heard_voice(activity) ? "yes" : "no", dbfs(peak), dbfs(rms),
                    frames ? 100.0 * double(loud) / double(frames) : 0.0);
    }
    return 0;
}
