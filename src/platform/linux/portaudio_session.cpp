#include "platform/linux/portaudio_session.h"

#include <dlfcn.h>
#include <portaudio.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

}  // namespace

std::mutex& portaudio_lock() {
    static std::mutex m;
    return m;
}

PortAudioLock::PortAudioLock() {
    const auto deadline = std::chrono::steady_clock::now() + PORTAUDIO_LOCK_WAIT;
    while (!portaudio_lock().try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling a lock against a deadline
    }
    held_ = true;
}

void PortAudioLock::unlock() {
    if (!held_) return;
    portaudio_lock().unlock();
    held_ = false;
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
    std::lock_guard<std::mutex> lock(portaudio_lock());
    Pa_Terminate();
}

}  // namespace platform
