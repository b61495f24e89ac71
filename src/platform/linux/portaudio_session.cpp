#include "platform/linux/portaudio_session.h"

#include <dlfcn.h>
#include <portaudio.h>

namespace platform {
namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

}  // namespace

std::timed_mutex& portaudio_lock() {
    static std::timed_mutex m;
    return m;
}

// The libraries are reached through the symbols already loaded with PortAudio, so nothing is
// linked for this alone; a library that is not loaded stays as it is.
void quiet_audio_backends() {
    static std::once_flag once;
    std::call_once(once, [] {
        using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetAlsaHandler = int (*)(AlsaHandler);
        if (void* set = ::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
            reinterpret_cast<SetAlsaHandler>(set)(&ignore_alsa_message);
        }
        using JackHandler = void (*)(const char*);
        using SetJackHandler = void (*)(JackHandler);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (void* set = ::dlsym(RTLD_DEFAULT, name)) reinterpret_cast<SetJackHandler>(set)(&ignore_jack_message);
        }
    });
}

PortAudioSession::PortAudioSession() {
    quiet_audio_backends();
    PortAudioLock lock;
    active = lock.held() && Pa_Initialize() == paNoError;
}

PortAudioSession::~PortAudioSession() {
    if (!active) return;
    // A session that was started is always ended, however long that waits.
    std::lock_guard<std::timed_mutex> lock(portaudio_lock());
    Pa_Terminate();
}

}  // namespace platform
