// The system clipboard as insertion sees it: save everything it holds, put a text on it, put the
// saved contents back, and a change count that moves whenever anyone (this process included)
// takes the clipboard over. The count is the only guard against overwriting something the user
// copied after we wrote.
//
// A backend belongs to one thread (the owner thread: on X11 the GTK main thread), which serves its
// event loop. Every operation must be called on it; scheduled work runs on it from that loop,
// never inside the call that scheduled it, so nothing here makes the loop wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace platform {

// One saved representation of the clipboard: its type name and its bytes.
struct PasteboardItem {
    std::string type;
    std::vector<std::uint8_t> data;

    bool operator==(const PasteboardItem&) const = default;
};

struct ClipboardSnapshot {
    std::vector<PasteboardItem> items;         // in the order the clipboard lists its types
    std::vector<std::string> unavailable_types;  // listed, but without data; never restored
    std::int64_t change_count = 0;
    // False when a size, count or time limit left out a type or its data: putting such a snapshot
    // back would lose what was left out, so the clipboard must not be borrowed.
    bool complete = true;

    bool operator==(const ClipboardSnapshot&) const = default;
};

struct ClipboardError {
    enum class Kind { WriteFailed, ReadFailed, Unsupported };
    Kind kind = Kind::WriteFailed;
    std::string message;

    bool operator==(const ClipboardError&) const = default;

    // "clipboard write failed: {message}", "clipboard read failed: {message}",
    // "clipboard operation unsupported: {message}"
    std::string display() const;
    // WriteFailed("message"), with the message quoted in debug form.
    std::string debug_string() const;
};

inline ClipboardError write_failed(std::string message) {
    return {ClipboardError::Kind::WriteFailed, std::move(message)};
}
inline ClipboardError read_failed(std::string message) {
    return {ClipboardError::Kind::ReadFailed, std::move(message)};
}
inline ClipboardError unsupported(std::string message) {
    return {ClipboardError::Kind::Unsupported, std::move(message)};
}

template <class T>
using ClipboardResult = quillet::Expected<T, ClipboardError>;

// Targets that describe the selection (the list of types, a timestamp, requests to a clipboard
// manager) rather than carry its contents.
bool describes_selection(std::string_view target);

// One request another application made for what this process offers on the clipboard.
struct ContentRequest {
    std::string target;
    // The requestor belongs to the application that had keyboard focus when the wait began, or
    // nothing could be said to have focus.
    bool from_focused_client = false;
};

// Whether a request is the paste fetching the text: the application that received the keystroke
// asking for the contents. A clipboard manager copying every change, or the list of types asked
// before the data, is not the paste.
bool is_paste_fetch(const ContentRequest& request);

enum class FetchOutcome {
    Fetched,     // the focused application asked for the contents
    NotFetched,  // the bound passed first
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Every type that has data, with its bytes, and the count at that moment; marked incomplete
    // when a limit left anything out.
    virtual ClipboardResult<ClipboardSnapshot> snapshot() = 0;
    // The same snapshot without waiting for it: `done` is called once, with what snapshot() would
    // give, from the owner thread's main loop once the clipboard's owner has answered (or its
    // time limits passed), or before returning where reading never waits. Dropped, uncalled, when
    // the pasteboard is destroyed first.
    virtual void snapshot_then(std::function<void(ClipboardResult<ClipboardSnapshot>)> done) { done(snapshot()); }
    // Replaces the contents with `text`; gives the count right after this write.
    virtual ClipboardResult<std::int64_t> write_text(std::string_view text) = 0;
    // Replaces the contents with the snapshot's items, all offered together.
    virtual ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) = 0;
    // Leaves the clipboard empty.
    virtual ClipboardResult<void> clear() = 0;
    virtual ClipboardResult<std::int64_t> change_count() = 0;

    // Runs `task` once `delay` has passed. Work still scheduled when the backend is destroyed is
    // dropped.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Calls `done` once the application that has keyboard focus now has fetched what we offer
    // (is_paste_fetch) and `floor` has passed, with Fetched; with NotFetched when `bound` passes
    // first. Call it right after the paste keystroke: a backend whose contents are fetched lazily
    // from this process (X11 selections) answers those requests meanwhile, and `done` runs only
    // after the fetch has been answered.
    virtual void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                                      std::function<void(FetchOutcome)> done) = 0;
};

// The desktop's clipboard (on X11 the CLIPBOARD selection through GTK), owned by the calling
// thread, which must serve the GLib main context. Every request to another application gives up
// after `conversion_timeout`.
ClipboardResult<std::shared_ptr<Pasteboard>> open_system_pasteboard(
    std::chrono::milliseconds conversion_timeout = std::chrono::milliseconds(1000));

// The clipboard of a Wayland compositor that offers wlr-data-control (wlroots compositors, KWin),
// owned by the calling thread, which must serve the GLib main context. Every read from another
// application gives up after `read_timeout`.
ClipboardResult<std::shared_ptr<Pasteboard>> open_wayland_pasteboard(
    std::chrono::milliseconds read_timeout = std::chrono::milliseconds(1000));

}  // namespace platform
