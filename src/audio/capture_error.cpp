/*
 * Turns capture errors, sample formats and durations into fixed texts. CaptureError::display picks
 * a sentence by kind and adds only the field that belongs to that kind: text, format or waited.
 * The wait goes through duration_debug, which picks a unit and leaves the decimals to fraction.
 * Advice that depends on the platform is chosen at compile time.
 */
#include "audio/capture_error.h"

#include <cstdint>

namespace voice_audio {

const char* sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    // Reached only for a value outside the enumeration; the answer matches the default of
    // CaptureError::format.
    return "F32";
}

// The macOS texts name the System Settings pane; on Linux the same advice points at the
// desktop's own settings, in the same words otherwise.
std::string_view mic_permission_denied_text() {
#if defined(__APPLE__)
    // A string literal lives as long as the program, so the returned view never dangles.
    return "Microphone access is denied for this app. Open System Settings > Privacy & Security > Microphone, "
           "enable access for this terminal/app, then relaunch.";
#else
    return "Microphone access is denied for this app. Open Settings > Privacy > Microphone, "
           "enable access for this terminal/app, then relaunch.";
#endif
}

namespace {

// Worded as a clause without a capital or final stop, because display() appends it after a dash.
const char* no_frames_advice() {
#if defined(__APPLE__)
    return "check that no other app is exclusively using the microphone, and that System Settings > Privacy & "
           "Security > Microphone access is actually granted (not just NotDetermined)";
#else
    return "check that no other app is exclusively using the microphone, and that Settings > Sound > Input has "
           "a microphone selected that is actually live (not just muted)";
#endif
}

// Fractional digits of `rest` out of `unit`, trailing zeros dropped ("" when none).
std::string fraction(std::int64_t rest, std::int64_t unit) {
    // Needs 0 <= rest < unit and a unit that is a power of ten; otherwise a step could yield more
    // than one digit.
    if (rest == 0) return "";
    std::string digits;
    // Stops as soon as the rest is used up, which drops trailing zeros but keeps leading ones. For
    // 50 out of 1000, scale 100 gives '0', scale 10 gives '5' and leaves 0, so the result is
    // ".05".
    for (std::int64_t scale = unit / 10; scale > 0 && rest > 0; scale /= 10) {
        digits.push_back(static_cast<char>('0' + rest / scale));
        rest %= scale;
    }
    return "." + digits;
}

}  // namespace

std::string duration_debug(std::chrono::nanoseconds d) {
    // A negative duration is shown as "0ns", which also keeps the remainders passed to fraction()
    // from being negative.
    const std::int64_t ns = d.count() < 0 ? 0 : d.count();
    struct Unit {
        std::int64_t size;
        const char* suffix;
    };
    // Units go from largest to smallest and the first that fits wins: 1,500,000 ns is below a
    // second, so it becomes 1 ms with rest 500,000, giving "1.5ms". Reordering them would print
    // seconds in a smaller unit.
    for (const Unit u : {Unit{1'000'000'000, "s"}, Unit{1'000'000, "ms"}, Unit{1'000, "\u00b5s"}}) {
        if (ns >= u.size) return std::to_string(ns / u.size) + fraction(ns % u.size, u.size) + u.suffix;
    }
    return std::to_string(ns) + "ns";
}

std::string CaptureError::display() const {
    switch (kind) {
        case Kind::PermissionDenied: return "microphone permission blocked: " + text;
        case Kind::NoInputDevice: return "no input audio device found";
        case Kind::Config: return "could not read default input device config: " + text;
        case Kind::BuildStream: return "failed to build input stream: " + text;
        case Kind::StreamControl: return "failed to start/stop stream: " + text;
        case Kind::NotPrimed: return "stream not primed yet (call prime()/new() before start())";
        case Kind::UnsupportedSampleFormat:
            return std::string("unsupported input sample format: ") + sample_format_name(format);
        case Kind::NoFramesReceived:
            return "no audio frames arrived within " + duration_debug(waited) + " of starting capture \u2014 " +
                   no_frames_advice();
    }
    // The switch has no default label, so compilers can warn when a new Kind lacks a case. Only a
    // value outside the enumeration gets here, and it reads like the default kind, NoInputDevice.
    return "no input audio device found";
}

std::string_view CaptureError::debug_name() const {
    switch (kind) {
        case Kind::PermissionDenied: return "PermissionDenied";
        case Kind::NoInputDevice: return "NoInputDevice";
        case Kind::Config: return "Config";
        case Kind::BuildStream: return "BuildStream";
        case Kind::StreamControl: return "StreamControl";
        case Kind::NotPrimed: return "NotPrimed";
        case Kind::UnsupportedSampleFormat: return "UnsupportedSampleFormat";
        case Kind::NoFramesReceived: return "NoFramesReceived";
    }
    return "NoInputDevice";
}

}  // namespace voice_audio
