/*
 * Simulates an audio input whose state lives in the microphone object, while the source handed to
 * the owner is a thin handle that changes it. The opener stores the sink and marks the device
 * open, start() lets blocks through, and deliver() passes them on in the caller's thread. One
 * mutex guards all the changing state, so the test and the source's owner may work on different
 * threads.
 */
#include "platform/fake/fake_microphone.h"

namespace platform::fake {

class FakeMicrophone::Source : public AudioSource {
public:
    explicit Source(FakeMicrophone& mic) : mic_(mic) {}
    // Taking the lock waits for a deliver() in progress, so the sink is not called once the
    // destructor has returned.
    ~Source() override {
        std::lock_guard lock(mic_.mutex_);
        mic_.open_ = false;
        mic_.started_ = false;
        mic_.closed_ = true;
        mic_.sink_ = nullptr;
    }

    quillet::Expected<void, voice_audio::CaptureError> start() override {
        std::lock_guard lock(mic_.mutex_);
        ++mic_.starts_;
        if (mic_.start_error_) {
            // The error is used up here, so the next start succeeds. The failed attempt still
            // counts in starts_ and leaves the started and interrupted flags as they were.
            auto error = std::move(*mic_.start_error_);
            mic_.start_error_.reset();
            return quillet::Unexpected(std::move(error));
        }
        mic_.started_ = true;
        mic_.interrupted_ = false;
        return {};
    }

    quillet::Expected<void, voice_audio::CaptureError> stop() override {
        std::lock_guard lock(mic_.mutex_);
        ++mic_.stops_;
        mic_.started_ = false;
        return {};
    }

    bool interrupted() const override {
        std::lock_guard lock(mic_.mutex_);
        return mic_.interrupted_;
    }

private:
    FakeMicrophone& mic_;
};

AudioSourceOpener FakeMicrophone::opener() {
    return [this](voice_audio::PcmSink sink) -> quillet::Expected<OpenedAudioSource, voice_audio::CaptureError> {
        std::lock_guard lock(mutex_);
        ++opens_;
        if (open_error_) {
            auto error = std::move(*open_error_);
            open_error_.reset();
            return quillet::Unexpected(std::move(error));
        }
        // Reached only on success: a failed open keeps the previous sink and flags.
        sink_ = std::move(sink);
        open_ = true;
        closed_ = false;
        OpenedAudioSource opened;
        opened.source = std::make_unique<Source>(*this);
        opened.device_name = device_.name;
        opened.sample_rate = device_.sample_rate;
        opened.channels = device_.channels;
        return opened;
    };
}

void FakeMicrophone::fail_open(voice_audio::CaptureError error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
}

void FakeMicrophone::fail_next_start(voice_audio::CaptureError error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
}

bool FakeMicrophone::disconnect() {
    std::lock_guard lock(mutex_);
    if (!open_ || !started_) return false;
    // The source stays open and keeps its sink, so a later start() is enough to resume delivery.
    started_ = false;
    interrupted_ = true;
    return true;
}

bool FakeMicrophone::deliver(std::span<const std::int16_t> block) {
    // Held across the call, as a real stream's stop waits for a running callback to return.
    std::lock_guard lock(mutex_);
    if (!open_ || !started_ || !sink_) return false;
    // The sink must not call back into this microphone or its source: the mutex is not recursive
    // and is held here.
    sink_(block);
    return true;
}

bool FakeMicrophone::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}
int FakeMicrophone::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}
int FakeMicrophone::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}
int FakeMicrophone::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}
bool FakeMicrophone::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace platform::fake
