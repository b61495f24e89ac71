// PortAudio's global set-up, shared by the microphone and the cue output. Pa_Initialize and
// Pa_Terminate keep a plain counter and enumerate devices, so the worker thread (opening the
// microphone) and the main thread (opening the cues) must not run them at the same time.
#pragma once

#include <mutex>

namespace platform {

// The lock around PortAudio's process-wide calls (initialise, terminate, open, close).
std::mutex& portaudio_lock();

// Silences the ALSA and JACK libraries' own error printing, which buries the program's output
// under a hundred lines on a machine without a sound server. Once per process.
void quiet_audio_backends();

// Pairs one successful Pa_Initialize with its Pa_Terminate, both under portaudio_lock().
struct PortAudioSession {
    bool active = false;
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
};

}  // namespace platform
