// PortAudio's global set-up, shared by the microphone and the cue output. Pa_Initialize and
// Pa_Terminate keep a plain counter and enumerate devices, so the worker thread (opening the
// microphone) and the main thread (opening the cues) must not run them at the same time.
#pragma once

#include <chrono>
#include <mutex>

namespace platform {

// The lock around every call into PortAudio. A sound server that stops answering in the middle of
// a call keeps it for good, so the microphone's side never waits for it longer than
// PORTAUDIO_LOCK_WAIT: a later utterance then fails to start instead of hanging the recorder.
std::mutex& portaudio_lock();
inline constexpr std::chrono::milliseconds PORTAUDIO_LOCK_WAIT{1000};

// The lock, taken within PORTAUDIO_LOCK_WAIT or not at all (`held`). It tries again every
// millisecond rather than using a timed mutex, whose timed wait the thread checkers cannot see.
class PortAudioLock {
public:
    PortAudioLock();
    ~PortAudioLock() { unlock(); }
    PortAudioLock(const PortAudioLock&) = delete;
    PortAudioLock& operator=(const PortAudioLock&) = delete;

    bool held() const { return held_; }
    void unlock();

private:
    bool held_ = false;
};

// Silences the ALSA and JACK libraries' own error printing, which buries the program's output
// under a hundred lines on a machine without a sound server. Once per process.
void quiet_audio_backends();

// Pairs one successful Pa_Initialize with its Pa_Terminate, both under portaudio_lock(). Inactive
// when the library cannot be started, or when the lock could not be had in time.
struct PortAudioSession {
    bool active = false;
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
};

}  // namespace platform
