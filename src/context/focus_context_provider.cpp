#include "context/focus_context_provider.h"

#include <utility>

#include "base/channel.h"
#include "base/thread.h"
#include "context/app_classification.h"
#include "context/element_rules.h"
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

std::string_view api_name(platform::AccessibilityApi api) {
    return api == platform::AccessibilityApi::Ax ? "AX" : "AT-SPI";
}

AppKind classify(const platform::FrontmostApp& app) {
    // Either part of the class hint may be the known one (Firefox: "Navigator", "firefox").
    if (app.app_class) {
        if (AppKind k = classify_wm_class(*app.app_class); k != AppKind::Other) return k;
    }
    if (app.app_instance) return classify_wm_class(*app.app_instance);
    return AppKind::Other;
}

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

std::string focused_only_note(platform::AccessibilityApi api) {
    return "only the focused element is read; a full " + std::string(api_name(api)) +
           " tree walk is out of scope for this backend";
}

std::string no_focused_element_message(platform::AccessibilityApi api) {
    return "app reports no focused UI element right now (no window focused, or the app does not participate in " +
           std::string(api_name(api)) + ")";
}

ContextSnapshot real_reader(platform::FocusReader& reader, platform::TerminalTtys* ttys) {
    platform::FrontmostRead front = reader.read_frontmost();
    if (!front.app) {
        return unavailable(message(front.failure.empty() ? "_NET_ACTIVE_WINDOW reported no frontmost application"
                                                         : front.failure));
    }
    const platform::FrontmostApp& app = *front.app;

    ContextSnapshot s;
    s.app_name = app.name ? *app.name : app.app_class ? *app.app_class : std::string("Unknown");
    s.app_kind = classify(app);
    s.app_id = app.app_class;
    s.app_instance = app.app_instance;
    s.pid = app.pid;
    if (ttys) s.terminal_prompt = read_terminal_prompt(s, *ttys);

    platform::FocusedElementRead focused = reader.read_focused_element(app.pid);
    if (!focused.element) {
        s.coverage.value = Coverage::Unavailable{failure_reason(focused)};
        return s;
    }
    ActionableElement element = build_element(*focused.element);
    s.coverage.value = Coverage::FocusedOnly{focused_only_note(focused.element->api)};
    s.elements.push_back(element);
    s.focused = std::move(element);
    return s;
}

ContextSnapshot read_snapshot_with(std::shared_ptr<platform::FocusReader> reader, std::chrono::milliseconds timeout,
                                   std::uint64_t seq, std::shared_ptr<platform::TerminalTtys> ttys) {
    auto result = std::make_shared<SnapshotChannel>();
    // The reader thread owns its reader and channel: if it is abandoned it finishes (or stays
    // stuck) without touching anything of ours.
    quillet::spawn_thread([reader, ttys, result] {
        CloseOnExit close{result};
        result->send(real_reader(*reader, ttys.get()));
    }).detach();
    std::optional<ContextSnapshot> got = result->receive_for(timeout);
    ContextSnapshot s = got ? std::move(*got) : unavailable(UnavailableReason{UnavailableReason::TimedOut{}});
    s.seq = seq;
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

std::unique_ptr<FocusContextProvider> FocusContextProvider::for_desktop() {
    return with_timeout(platform::make_focus_reader(), DEFAULT_READ_TIMEOUT, platform::make_terminal_ttys());
}

ContextCapture FocusContextProvider::capture() {
    ContextCapture c;
    {
        std::lock_guard lock(shared_->mu);
        c.cached = shared_->latest;
    }
    c.pending = std::make_shared<SnapshotChannel>();
    quillet::spawn_thread([shared = shared_, reader = reader_, ttys = ttys_, timeout = timeout_, out = c.pending] {
        CloseOnExit close{out};
        const std::uint64_t seq = shared->refreshes.fetch_add(1) + 1;
        ContextSnapshot fresh = read_snapshot_with(reader, timeout, seq, ttys);
        {
            std::lock_guard lock(shared->mu);
            shared->latest = fresh;
        }
        // A capture dropped without waiting has nobody listening; that is fine.
        out->send(std::move(fresh));
    }).detach();
    return c;
}

}  // namespace voice_context
