// A focus context provider for insertion tests: each capture or focus_now answers with the next
// scripted focus (a password field, a plain field, or nothing known) in a given kind of
// application; the last answer repeats once the script runs out.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "context/context_provider.h"

namespace insertion_test {

enum class Focus { Password, Plain, Unknown };

class FakeContextProvider : public voice_context::ContextProvider {
public:
    explicit FakeContextProvider(std::deque<Focus> script, voice_context::AppKind kind = voice_context::AppKind::Other)
        : script_(std::move(script)), kind_(kind) {}

    voice_context::ContextCapture capture() override {
        std::lock_guard lock(mu_);
        voice_context::ContextSnapshot fresh = next();
        auto pending = std::make_shared<quillet::Channel<voice_context::ContextSnapshot>>();
        pending->send(fresh);
        pending->close();
        voice_context::ContextCapture capture{last_, pending};
        last_ = fresh;
        return capture;
    }

    voice_context::FocusNow focus_now() override {
        std::lock_guard lock(mu_);
        last_ = next();
        return voice_context::focus_now_from(last_);
    }

    int captures() const {
        std::lock_guard lock(mu_);
        return captures_;
    }

private:
    voice_context::ContextSnapshot next() {
        Focus focus = script_.front();
        if (script_.size() > 1) script_.pop_front();
        ++captures_;
        voice_context::ContextSnapshot fresh = voice_context::initial_snapshot();
        fresh.app_name = "test app";
        fresh.app_kind = kind_;
        fresh.seq = captures_;
        if (focus != Focus::Unknown) {
            voice_context::ActionableElement field;
            field.role.kind = voice_context::ElementRole::Kind::Field;
            field.secure = focus == Focus::Password;
            fresh.focused = field;
            fresh.elements = {field};
        }
        return fresh;
    }

    mutable std::mutex mu_;
    std::deque<Focus> script_;
    voice_context::AppKind kind_;
    voice_context::ContextSnapshot last_ = [this] {
        auto s = voice_context::initial_snapshot();
        s.app_name = "test app";
        s.app_kind = kind_;
        return s;
    }();
    int captures_ = 0;
};

}  // namespace insertion_test
