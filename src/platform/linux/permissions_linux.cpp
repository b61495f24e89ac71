/*
 * Finds out whether this process can record sound and reach the X server's input extensions, by
 * trying each one instead of asking a permission system. The microphone check starts a PortAudio
 * session, takes the shared lock and opens an input stream on the default device. The desktop
 * check opens its own display connection, queries the extensions the caller needs and closes the
 * connection again. Neither result is kept, so an answer holds only for the moment of the call.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <portaudio.h>

#include <cstdlib>
#include <string>

#include "platform/linux/portaudio_session.h"
#include "platform/permissions.h"

namespace platform {

const char* mic_permission_name(MicPermission p) {
    switch (p) {
        case MicPermission::Authorized: return "Authorized";
        case MicPermission::Denied: return "Denied";
        case MicPermission::NotDetermined: return "NotDetermined";
        case MicPermission::Unknown: return "Unknown";
    }
    return "Unknown";
}

// Every failure comes back as Unknown, because a failed open does not tell a refusal from a
// missing or busy device.
MicPermission microphone_permission_status() {
    PortAudioSession session;
    if (!session.active) return MicPermission::Unknown;
    MicPermission answer = MicPermission::Unknown;
    // Declared after the session because the session's constructor takes the same non-recursive
    // mutex. Being destroyed first, it also frees the mutex before the session's destructor locks
    // it for Pa_Terminate.
    PortAudioLock lock;
    if (!lock.held()) return answer;
    PaDeviceIndex dev = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
    if (info != nullptr && info->maxInputChannels > 0) {
        // Opening (without starting) the stream is what proves the device is usable by us: a
        // device listed by the host API may still be held exclusively or refused by the server.
        PaStreamParameters in{};
        in.device = dev;
        in.channelCount = 1;
        in.sampleFormat = paInt16;
        in.suggestedLatency = info->defaultLowInputLatency;
        PaStream* stream = nullptr;
        if (Pa_OpenStream(&stream, &in, nullptr, info->defaultSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                          nullptr, nullptr) == paNoError) {
            Pa_CloseStream(stream);
            answer = MicPermission::Authorized;
        }
    }
    return answer;
}

DesktopAccess check_desktop_access(X11Needs needs) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return {false, "DISPLAY is not set (no X11 session; under Wayland, Xwayland gives no access to other "
                       "applications' key events)"};
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return {false, std::string("cannot open X display ") + name};
    DesktopAccess answer{true, {}};
    int opcode = 0, event = 0, error = 0;
    // XIQueryVersion reads these as the version asked for and overwrites them with the server's
    // answer; a reply of 2.0 is refused below.
    int major = 2, minor = 2;
    if (needs.key_events && (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))) {
        answer = {false, "the X server lacks the XInput2 extension, version 2.2 or later"};
    } else if (int tmajor = 0, tminor = 0;
               needs.synthetic_keys && !XTestQueryExtension(dpy, &event, &error, &tmajor, &tminor)) {
        answer = {false, "the X server lacks the XTEST extension"};
    }
    XCloseDisplay(dpy);
    return answer;
}

DesktopAccess check_desktop_access() { return check_desktop_access(X11Needs{}); }

// Shows nothing to the user; it repeats the check with default needs and keeps only the flag.
bool prompt_for_accessibility() { return check_desktop_access().trusted; }

}  // namespace platform
