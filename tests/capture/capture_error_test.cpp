/*
 * Pins the wording that users and logs get for capture errors. Each error has a short name from
 * debug_name and a sentence from display, which adds the detail passed to its factory function.
 * The texts for blocked permission and missing frames also include advice on microphone access,
 * and durations are written in a compact form with a unit.
 */
#include "audio/capture_error.h"

#include <gtest/gtest.h>

namespace {

using voice_audio::CaptureError;
using namespace std::chrono_literals;

TEST(CaptureError, DisplayTexts) {
    struct Case {
        CaptureError error;
        const char* debug;
        std::string display;
    };
    const Case cases[] = {
        {CaptureError::permission_denied(), "PermissionDenied",
         "microphone permission blocked: " + std::string(voice_audio::mic_permission_denied_text())},
        {CaptureError::no_input_device(), "NoInputDevice", "no input audio device found"},
        {CaptureError::config("Invalid device"), "Config", "could not read default input device config: Invalid device"},
        {CaptureError::build_stream("Device unavailable"), "BuildStream", "failed to build input stream: Device unavailable"},
        {CaptureError::stream_control("Stream is stopped"), "StreamControl", "failed to start/stop stream: Stream is stopped"},
        {CaptureError::not_primed(), "NotPrimed", "stream not primed yet (call prime()/new() before start())"},
        {CaptureError::unsupported_sample_format(voice_audio::SampleFormat::I32), "UnsupportedSampleFormat",
         "unsupported input sample format: I32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.debug_name(), c.debug);
        EXPECT_EQ(c.error.display(), c.display);
    }
    const std::string no_frames = CaptureError::no_frames_received(2s).display();
    // Only the beginning is compared. The waiting time passed to the factory appears in the
    // sentence as 2s.
    EXPECT_EQ(no_frames.rfind("no audio frames arrived within 2s of starting capture \u2014 check that no other app is "
                              "exclusively using the microphone, and that ",
                              0),
              0u)
        << no_frames;
    EXPECT_EQ(CaptureError::no_frames_received(2s).debug_name(), "NoFramesReceived");
}

// Fixes the opening and the advice after the menu path, and leaves open which settings place is
// named between them.
TEST(CaptureError, PermissionTextKeepsItsShape) {
    const std::string text(voice_audio::mic_permission_denied_text());
    EXPECT_EQ(text.rfind("Microphone access is denied for this app. Open ", 0), 0u);
    EXPECT_NE(text.find(" > Microphone, enable access for this terminal/app, then relaunch."), std::string::npos);
}

TEST(CaptureError, DurationDebugForm) {
    struct Case {
        std::chrono::nanoseconds d;
        const char* want;
    };
    // The largest unit that leaves a whole part of at least one is used, and trailing zeros are
    // dropped: 1250us becomes 1.25ms, but 250ms stays as it is. One nanosecond over a second keeps
    // all nine decimals, and zero is written in nanoseconds.
    const Case cases[] = {
        {2s, "2s"},          {1500ms, "1.5s"},     {250ms, "250ms"},           {12us, "12\u00b5s"},
        {7ns, "7ns"},        {0ns, "0ns"},         {1000000001ns, "1.000000001s"}, {1250us, "1.25ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(voice_audio::duration_debug(c.d), c.want);
}

}  // namespace
