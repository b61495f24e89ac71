// A recogniser for tests that need each utterance to come out differently, or need to see what
// the worker fed: it answers from a queue of scripted word lists and records every feed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/asr.h"

namespace dictate_test {

class FakeRecogniser : public voice_core::LocalAsr {
public:
    struct Shared {
        std::mutex mutex;
        std::deque<std::vector<voice_core::WordConfidence>> answers;  // one per finalize; empty: no words
        std::vector<std::vector<std::int16_t>> fed;                     // one per utterance
        std::vector<std::string> prompts;                               // one per finalize
        std::vector<bool> pieces;                                       // one per finalize: marked a piece
        int finalized = 0;                                              // finalize calls answered
        int abandoned = 0;                                              // finalize calls given up
        std::optional<voice_core::AsrError> fail_next;                  // the next finalize fails
        bool held = false;            // while set, finalize waits (a recognition that takes long)
        int finalizing = 0;           // finalize calls under way
        int abandon_checks = 0;       // times a held finalize asked its abandon check
        std::condition_variable changed;

        void hold(bool on) {
            {
                std::lock_guard lock(mutex);
                held = on;
            }
            changed.notify_all();
        }
    };

    explicit FakeRecogniser(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    voice_core::AsrCaps caps() const override { return {}; }
    void start_utterance() override {
        std::lock_guard lock(shared_->mutex);
        shared_->fed.emplace_back();
    }
    void set_prompt(std::string text) override {
        std::lock_guard lock(shared_->mutex);
        prompt_ = std::move(text);
    }
    void mark_piece() override {
        std::lock_guard lock(shared_->mutex);
        piece_ = true;
    }
    // Asked, like the engine asks its abort callback, on the finalizing thread while a held
    // finalize waits.
    void set_abandon_check(std::function<bool()> check) override {
        std::lock_guard lock(shared_->mutex);
        abandon_ = std::move(check);
    }
    void feed_pcm(std::span<const std::int16_t> samples) override {
        std::lock_guard lock(shared_->mutex);
        shared_->fed.back().insert(shared_->fed.back().end(), samples.begin(), samples.end());
    }
    quillet::Expected<voice_core::LocalTranscript, voice_core::AsrError> finalize() override {
        std::unique_lock lock(shared_->mutex);
        ++shared_->finalizing;
        shared_->changed.notify_all();
        const std::function<bool()> abandon = std::exchange(abandon_, {});
        while (shared_->held) {
            if (abandon) {
                lock.unlock();
                const bool give_up = abandon();
                lock.lock();
                ++shared_->abandon_checks;
                shared_->changed.notify_all();
                if (give_up) {
                    --shared_->finalizing;
                    ++shared_->abandoned;
                    prompt_.clear();
                    piece_ = false;
                    shared_->changed.notify_all();
                    return quillet::Unexpected(voice_core::AsrError::abandoned());
                }
            }
            // The engine asks between its steps; a held decode asks every few milliseconds.
            shared_->changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        --shared_->finalizing;
        ++shared_->finalized;
        shared_->prompts.push_back(std::exchange(prompt_, std::string()));
        shared_->pieces.push_back(std::exchange(piece_, false));
        shared_->changed.notify_all();
        if (shared_->fail_next) {
            auto e = *shared_->fail_next;
            shared_->fail_next.reset();
            return quillet::Unexpected(e);
        }
        voice_core::LocalTranscript t;
        if (!shared_->answers.empty()) {
            t.words = shared_->answers.front();
            shared_->answers.pop_front();
        }
        for (const auto& w : t.words) t.text += (t.text.empty() ? "" : " ") + w.word;
        t.language = "en";
        return t;
    }

private:
    std::shared_ptr<Shared> shared_;
    std::string prompt_;
    bool piece_ = false;
    std::function<bool()> abandon_;
};

}  // namespace dictate_test
