// What can go wrong when capturing from the microphone, with the fixed texts users see.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace voice_audio {

// A device's native sample format, by the names used in error texts.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
const char* sample_format_name(SampleFormat format);  // "I8", "I16", ..., "F64"

// The fixed explanation carried by PermissionDenied.
std::string_view mic_permission_denied_text();

struct CaptureError {
    enum class Kind {
        PermissionDenied,
        NoInputDevice,
        Config,
        BuildStream,
        StreamControl,
        NotPrimed,
        UnsupportedSampleFormat,
        NoFramesReceived,
    };

    Kind kind = Kind::NoInputDevice;
    std::string text;                         // PermissionDenied, Config, BuildStream, StreamControl
    SampleFormat format = SampleFormat::F32;  // UnsupportedSampleFormat
    std::chrono::nanoseconds waited{0};       // NoFramesReceived

    static CaptureError permission_denied() { return {Kind::PermissionDenied, std::string(mic_permission_denied_text())}; }
    static CaptureError no_input_device() { return {Kind::NoInputDevice, {}}; }
    static CaptureError config(std::string text) { return {Kind::Config, std::move(text)}; }
    static CaptureError build_stream(std::string text) { return {Kind::BuildStream, std::move(text)}; }
    static CaptureError stream_control(std::string text) { return {Kind::StreamControl, std::move(text)}; }
    static CaptureError not_primed() { return {Kind::NotPrimed, {}}; }
    static CaptureError unsupported_sample_format(SampleFormat f) { return {Kind::UnsupportedSampleFormat, {}, f}; }
    static CaptureError no_frames_received(std::chrono::nanoseconds waited) {
        return {Kind::NoFramesReceived, {}, SampleFormat::F32, waited};
    }

    // "no input audio device found", "unsupported input sample format: I32", ...
    std::string display() const;
    // "NoInputDevice", "UnsupportedSampleFormat", ...
    std::string_view debug_name() const;

    bool operator==(const CaptureError&) const = default;
};

// A duration in the compact debug form used inside messages: "2s", "1.5s", "250ms", "12µs".
std::string duration_debug(std::chrono::nanoseconds d);

}  // namespace voice_audio
