/*
 * Folds window events, element events and finished reads into records stamped from one counter,
 * then answers queries by comparing those stamps. A window or element event replaces its own
 * record and drops the held read; an accepted read replaces the window record and clears the
 * element. current() prefers the held read and otherwise joins window and element when process and
 * numbering agree. latest() starts from current() and falls back to less complete data.
 */
#include "context/focus_tracker.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "context/element_rules.h"
#include "context/snapshot_parts.h"

namespace voice_context {

namespace {

std::optional<std::int64_t> pid_of(const platform::FrontmostRead& front) {
    return front.app ? front.app->pid : std::nullopt;
}

UnavailableReason message(std::string text) { return UnavailableReason{UnavailableReason::Message{std::move(text)}}; }

}  // namespace

void FocusTracker::on_event(const platform::FocusEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, platform::FocusEventsLive>) {
                (e.kind == platform::FocusEventsLive::Kind::Windows ? windows_live_ : elements_live_) = e.live;
                next();
            } else if constexpr (std::is_same_v<E, platform::ActiveWindowChanged>) {
                const std::uint64_t seq = next();
                // current() looks at the held read first, so keeping it would hide this change.
                read_.reset();
                if (e.window == 0) {
                    // Window managers clear the active window on the way from one to the next.
                    window_ = Window{0, e.front, seq};
                    // last_window_ and element_from_ stay, so when the same window returns, its
                    // earlier element report still counts.
                    return;
                }
                if (last_window_ && last_window_->id == e.window) {
                    // The same window announced again (perhaps after none): its name may have
                    // changed, its focus did not.
                    last_window_->front = e.front;
                    window_ = last_window_;
                    return;
                }
                // A focus report that came in after the previous window change may belong to this
                // window (it often arrives first), unless both windows are of one process: then
                // it may be the other window's.
                const bool same_process =
                    last_window_ && pid_of(last_window_->front) && pid_of(last_window_->front) == pid_of(e.front);
                // With the last window at 4, an element report at 5 and this window at 6, the
                // bound is 5 and the report counts; within one process it is 6 and the report does
                // not.
                element_from_ = last_window_ && !same_process ? last_window_->seq + 1 : seq;
                window_ = last_window_ = Window{e.window, e.front, seq};
            } else {
                const std::uint64_t seq = next();
                read_.reset();
                if (e.focused) {
                    // An element whose role could not be read is focused, but nothing is known of it.
                    std::optional<platform::RawElement> raw;
                    if (e.raw.role) raw = e.raw;
                    element_ = Element{e.element, e.pid, std::move(raw), seq};
                } else if (element_ && element_->id == e.element) {
                    // A loss reported late for a previous element must not wipe the one focused
                    // since, hence the id check.
                    element_ = Element{e.element, e.pid, std::nullopt, seq};
                }
            }
        },
        event);
}

std::uint64_t FocusTracker::begin_read() { return next(); }

// Taken from the records, not from seq_: begin_read() advances seq_ too, so a read would otherwise
// count as overtaken by its own number.
std::uint64_t FocusTracker::newest() const {
    std::uint64_t n = 0;
    if (window_) n = std::max(n, window_->seq);
    if (element_) n = std::max(n, element_->seq);
    if (read_) n = std::max(n, read_->seq);
    return n;
}

bool FocusTracker::apply_read(std::uint64_t seq, ContextSnapshot snapshot) {
    // A read begun as 7 is refused once an element event is stored as 8, or once a read begun as 8
    // has been applied.
    if (seq <= newest()) return false;
    snapshot.seq = seq;
    platform::FrontmostRead front;
    if (snapshot.app_name) {
        platform::FrontmostApp app;
        app.name = snapshot.app_name;
        // application_snapshot() falls back to the class when there is no app_id, so the
        // identifier comes out as app_id again.
        app.app_class = snapshot.app_id;
        app.pid = snapshot.pid;
        front.app = app;
    }
    // Id 0 matches no announced window, so the next announcement is handled as a change of window.
    window_ = last_window_ = Window{0, front, seq};
    element_from_ = seq;
    element_.reset();
    read_ = std::move(snapshot);
    return true;
}

std::optional<std::int64_t> FocusTracker::window_pid() const {
    return window_ ? pid_of(window_->front) : std::nullopt;
}

std::optional<ContextSnapshot> FocusTracker::current() const {
    if (!windows_live_ || !elements_live_) return std::nullopt;
    if (read_) return read_->focused ? read_ : std::nullopt;
    if (!window_ || !window_->front.app || !element_ || !element_->raw) return std::nullopt;
    // The element's pid is tested by itself because two missing pids would compare equal.
    if (element_->seq < element_from_ || !element_->pid || element_->pid != window_pid()) return std::nullopt;
    ContextSnapshot s = application_snapshot(*window_->front.app);
    set_focused_element(s, *element_->raw);
    s.seq = newest();
    return s;
}

ContextSnapshot FocusTracker::latest() const {
    if (auto s = current()) return *s;
    if (read_) return *read_;
    if (!window_) return initial_snapshot();
    if (!window_->front.app) {
        ContextSnapshot s;
        s.coverage.value = Coverage::Unavailable{message(
            window_->front.failure.empty() ? "_NET_ACTIVE_WINDOW reported no frontmost application"
                                           : window_->front.failure)};
        s.seq = newest();
        return s;
    }
    ContextSnapshot s = application_snapshot(*window_->front.app);
    s.coverage.value = Coverage::Unavailable{message("the focused element of this window is not known yet")};
    s.seq = newest();
    return s;
}

bool FocusTracker::last_element_was_secure() const {
    if (read_ && read_->focused) return read_->focused->secure;
    // element_from_ is not consulted here: a matching process is enough, even for an element
    // reported before the window.
    if (!element_ || !element_->raw || !element_->pid || element_->pid != window_pid()) return false;
    return build_element(*element_->raw).secure;
}

}  // namespace voice_context
