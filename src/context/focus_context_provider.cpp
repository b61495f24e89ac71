#include "context/focus_context_provider.h"

#include <utility>

#include "base/channel.h"
#include "base/thread.h"
#include "context/secure_field_rule.h"
#include "context/terminal_prompt.h"

namespace voice_context {

namespace {

using SnapshotChannel = quillet::Channel<ContextSnapshot>;

// Closes the channel when the thread that feeds it ends, on every path, so that a receiver
// waiting without a time limit always wakes.
struct CloseOnExit {
    std::shared_ptr<SnapshotChannel> channel;
    ~CloseOnExit() { channel->close(); }
};

ContextSnapshot unavailable(UnavailableReason reason) {
    ContextSnapshot s;
    s.coverage.value = Coverage::Unavailable{std::move(reason)};
    return s;
}

UnavailableReason message(std::string text) { return UnavailableReason{UnavailableReason::Message{std::move(text)}}; }

UnavailableReason failure_reason(const platform::FocusedElementRead& read) {
    using K = platform::FocusFailure::Kind;
    switch (read.failure.kind) {
        case K::NotTrusted: return UnavailableReason{UnavailableReason::NotTrusted{}};
        case K::NoFocusedElement: return message(no_focused_element_message(read.api));
        case K::TimedOut: return UnavailableReason{UnavailableReason::TimedOut{}};
        case K::Code: return message("AXError(" + std::to_string(read.failure.code) + ")");
        case K::Message: break;
    }
    return message(read.failure.text);
}

}  // namespace

ContextSnapshot real_reader(platform::FocusReader& reader, platform::TerminalTtys* ttys) {
    platform::FrontmostRead front = reader.read_frontmost();
    if (!front.app) {
        return unavailable(message(front.failure.empty() ? "_NET_ACTIVE_WINDOW reported no frontmost application"
                                                         : front.failure));
    }
    ContextSnapshot s = application_snapshot(*front.app);
    if (ttys) s.terminal_prompt = read_terminal_prompt(s, *ttys);
    platform::FocusedElementRead focused = reader.read_focused_element(front.app->pid);
    if (!focused.element) {
        s.coverage.value = Coverage::Unavailable{failure_reason(focused)};
        return s;
    }
    set_focused_element(s, *focused.element);
    return s;
}

FocusContextProvider::FocusContextProvider(std::shared_ptr<platform::FocusReader> reader)
    : FocusContextProvider(std::move(reader), DEFAULT_READ_TIMEOUT, nullptr) {}

FocusContextProvider::FocusContextProvider(std::shared_ptr<platform::FocusReader> reader,
                                           std::chrono::milliseconds timeout,
                                           std::shared_ptr<platform::TerminalTtys> ttys)
    : reader_(std::move(reader)), ttys_(std::move(ttys)), shared_(std::make_shared<Shared>()), timeout_(timeout) {}

std::unique_ptr<FocusContextProvider> FocusContextProvider::with_timeout(std::shared_ptr<platform::FocusReader> reader,
                                                                         std::chrono::milliseconds timeout,
                                                                         std::shared_ptr<platform::TerminalTtys> ttys) {
    return std::unique_ptr<FocusContextProvider>(new FocusContextProvider(std::move(reader), timeout, std::move(ttys)));
}

ContextSnapshot FocusContextProvider::with_terminal_prompt(ContextSnapshot s) const {
    if (ttys_ && s.terminal_prompt == TerminalPrompt::Unread) s.terminal_prompt = read_terminal_prompt(s, *ttys_);
    return s;
}

std::unique_ptr<FocusContextProvider> FocusContextProvider::for_desktop() {
    auto provider = with_timeout(platform::make_focus_reader(), DEFAULT_READ_TIMEOUT, platform::make_terminal_ttys());
    provider->follow(platform::make_focus_events());
    return provider;
}

void FocusContextProvider::follow(std::unique_ptr<platform::FocusEvents> events) {
    events_ = std::move(events);
    events_->start([shared = shared_](const platform::FocusEvent& event) {
        std::lock_guard lock(shared->mu);
        shared->tracker.on_event(event);
    });
}

std::shared_ptr<SnapshotChannel> FocusContextProvider::join_or_start_read() {
    auto out = std::make_shared<SnapshotChannel>();
    if (shared_->read) {
        shared_->read->waiting.push_back(out);
        return out;
    }
    if (shared_->reader_running) {
        // A reader is stuck in an application that does not answer; another would only join it.
        ContextSnapshot s = unavailable(UnavailableReason{UnavailableReason::TimedOut{}});
        s.seq = shared_->abandoned_seq;
        out->send(std::move(s));
        out->close();
        return out;
    }
    auto read = std::make_shared<Read>();
    read->seq = shared_->tracker.begin_read();
    read->waiting.push_back(out);
    shared_->read = read;
    shared_->reader_running = true;
    quillet::spawn_thread([shared = shared_, reader = reader_, ttys = ttys_, timeout = timeout_, read] {
        auto result = std::make_shared<SnapshotChannel>();
        // The reader thread owns its reader and channel: if it is abandoned it finishes (or stays
        // stuck) without touching anything but the flag that lets the next read start.
        quillet::spawn_thread([shared, reader, ttys, result] {
            CloseOnExit close{result};
            ContextSnapshot s = real_reader(*reader, ttys.get());
            {
                std::lock_guard lock(shared->mu);
                shared->reader_running = false;
            }
            result->send(std::move(s));
        }).detach();
        std::optional<ContextSnapshot> got = result->receive_for(timeout);
        ContextSnapshot fresh = got ? std::move(*got) : unavailable(UnavailableReason{UnavailableReason::TimedOut{}});
        fresh.seq = read->seq;
        std::vector<std::shared_ptr<SnapshotChannel>> waiting;
        {
            std::lock_guard lock(shared->mu);
            // Dropped when an event arrived meanwhile: the read may have seen the focus before it.
            shared->tracker.apply_read(read->seq, fresh);
            if (!got) shared->abandoned_seq = read->seq;
            shared->read.reset();
            waiting = std::move(read->waiting);
        }
        // Nobody may be listening any more; that is fine.
        for (auto& w : waiting) {
            w->send(fresh);
            w->close();
        }
    }).detach();
    return out;
}

ContextCapture FocusContextProvider::capture() {
    ContextCapture c;
    std::lock_guard lock(shared_->mu);
    c.cached = shared_->tracker.latest();
    if (auto now = shared_->tracker.current()) {
        // The events cover the focus: that is as fresh as a read would be.
        c.pending = std::make_shared<SnapshotChannel>();
        c.pending->send(std::move(*now));
        c.pending->close();
        return c;
    }
    c.pending = join_or_start_read();
    return c;
}

FocusNow FocusContextProvider::focus_now() {
    if (events_) events_->catch_up();
    std::shared_ptr<SnapshotChannel> pending;
    std::optional<ContextSnapshot> tracked;
    {
        std::lock_guard lock(shared_->mu);
        tracked = shared_->tracker.current();
        if (!tracked) pending = join_or_start_read();
    }
    if (tracked) return focus_now_from(with_terminal_prompt(std::move(*tracked)));
    // Bounded by the read timeout (or answered at once while a stuck reader blocks new reads).
    const std::optional<ContextSnapshot> fresh = pending->receive();
    std::unique_lock lock(shared_->mu);
    if (auto s = shared_->tracker.current()) {
        ContextSnapshot copy = std::move(*s);
        lock.unlock();
        return focus_now_from(with_terminal_prompt(std::move(copy)));
    }
    const ContextSnapshot latest = shared_->tracker.latest();
    FocusNow now;
    if (fresh && fresh->seq == latest.seq) {
        now = focus_now_from(*fresh);
    } else {
        // Overtaken by a change the read may not have seen: the application is the latest known,
        // and the read can still confirm a password field but no longer vouch for any other.
        now = focus_now_from(latest);
        now.status = fresh && secure_field_status(*fresh) == SecureFieldStatus::Secure ? SecureFieldStatus::Secure
                                                                                        : SecureFieldStatus::Unknown;
    }
    if (now.status == SecureFieldStatus::Unknown && shared_->tracker.last_element_was_secure()) {
        now.status = SecureFieldStatus::Secure;
    }
    return now;
}

}  // namespace voice_context
