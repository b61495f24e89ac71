// The CLIPBOARD selection through GTK 3.
//
// On X11 the clipboard's contents live in the owning application and are fetched on request, so:
// - a snapshot asks the owner for its list of targets and then for each target's data, one request
//   at a time, each answer arriving on the GLib main context; an owner that never answers must not
//   hang us, so every request has a deadline of ours (GTK's own give up only after 30 s), and the
//   main loop goes on meanwhile;
// - what we write stays ours for as long as this process runs, and we answer requests for it
//   whenever the main context runs; when the pasteboard is closed the contents are handed to a
//   clipboard manager where the session has one;
// - a paste is over once the application that received the keystroke has asked us for the data.
//   GTK's clipboard callbacks do not say who asks, so the SelectionRequest events are read as they
//   arrive; a clipboard manager copying every new clipboard asks too, and does not count;
// - the change count is the number of owner changes seen (XFixes through GTK's owner-change),
//   our own writes included. Before reading it we make a round trip to the server, so every
//   change the server made before the call has been counted.
// GTK is single-threaded: everything here runs on the thread that opened the pasteboard, and
// scheduled work runs from sources on the default main context.
#include <X11/Xlib-xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection_loss.h"
#include "platform/linux/main_context_timers.h"
#include "platform/pasteboard.h"

namespace platform {

namespace {

constexpr std::size_t kMaxSnapshotBytes = 64u << 20;  // a larger clipboard is kept by type name only
constexpr std::size_t kMaxTargets = 256;

class GtkPasteboard;
struct SnapshotJob;

// One request to the clipboard owner for a snapshot under way. When the snapshot stops waiting
// for it (its deadline, or the pasteboard going), the answer callback, which GTK still calls at
// the latest after its own time-out, finds the job gone or the request abandoned and only frees
// the request.
struct Request {
    std::weak_ptr<SnapshotJob> job;
    bool abandoned = false;
};

// What one answer carried.
struct Answer {
    bool has_data = false;
    std::vector<std::uint8_t> data;
    std::vector<std::string> targets;
};

Answer answer_of(GtkSelectionData* selection) {
    Answer answer;
    if (!selection || gtk_selection_data_get_length(selection) < 0) return answer;
    answer.has_data = true;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    if (bytes && length > 0) answer.data.assign(bytes, bytes + length);
    GdkAtom* atoms = nullptr;
    gint count = 0;
    if (gtk_selection_data_get_targets(selection, &atoms, &count)) {
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            if (name) answer.targets.emplace_back(name);
            g_free(name);
        }
        g_free(atoms);
    }
    return answer;
}

// A snapshot on its way: the list of types first, then each type's data in turn.
struct SnapshotJob {
    GtkPasteboard* self = nullptr;
    ClipboardSnapshot snapshot;
    std::vector<std::string> targets;  // the types to fetch, once listed
    bool listed = false;
    std::size_t next = 0;
    std::size_t total = 0;  // bytes kept so far
    std::chrono::steady_clock::time_point overall;
    Request* outstanding = nullptr;
    guint timer = 0;
    std::function<void(ClipboardResult<ClipboardSnapshot>)> done;
};

// What we offer on the clipboard: either one text or a saved set of items.
struct Offer {
    std::string text;
    std::vector<PasteboardItem> items;
    bool is_text = true;
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    if (offer->is_text) {
        gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
        return;
    }
    if (info >= offer->items.size()) return;
    const auto& item = offer->items[info];
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, item.data.data(),
                           static_cast<gint>(item.data.size()));
}

void offer_clear(GtkClipboard*, gpointer user) { delete static_cast<Offer*>(user); }

// The part of a resource id that names the client connection that made it: every window of one
// application (its toplevels, the focus window inside them, the hidden window GTK asks for the
// clipboard from) shares it.
unsigned long client_of(unsigned long window, unsigned long resource_mask) { return window & ~resource_mask; }

// A scheduled wait for the paste's fetch (see schedule_after_fetch).
struct FetchWatch {
    std::vector<unsigned long> focused_clients;  // empty: nothing could be said to have focus
    bool fetched = false;
    bool floor_passed = false;
    bool finished = false;
    guint floor_timer = 0;
    guint bound_timer = 0;
    std::function<void(FetchOutcome)> done;
};

class GtkPasteboard : public Pasteboard {
public:
    GtkPasteboard(GdkDisplay* display, std::chrono::milliseconds timeout)
        : display_(display),
          clipboard_(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)),
          timeout_(timeout),
          owner_(std::this_thread::get_id()) {
        handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                                        ++static_cast<GtkPasteboard*>(self)->count_;
                                    }),
                                    this);
        Display* xdisplay = gdk_x11_display_get_xdisplay(display_);
        resource_mask_ = xcb_get_setup(XGetXCBConnection(xdisplay))->resource_id_mask;
        clipboard_atom_ = gdk_x11_get_xatom_by_name_for_display(display_, "CLIPBOARD");
        active_window_atom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_ACTIVE_WINDOW");
        // Every window: GTK answers the clipboard from a hidden window of its own.
        gdk_window_add_filter(nullptr, on_xevent, this);
        // The first widget of a process loads GTK's settings and theme, some 25 ms; made now, it
        // keeps that out of the first paste, whose snapshot creates the clipboard's hidden widget.
        GtkWidget* first = gtk_invisible_new_for_screen(gdk_display_get_default_screen(display_));
        gtk_widget_realize(first);
        gtk_widget_destroy(first);
        // Ask the server now, so the first change that matters is not the one that starts the
        // notifications.
        sync();
    }

    ~GtkPasteboard() override {
        gdk_window_remove_filter(nullptr, on_xevent, this);
        timers_.clear();
        g_signal_handler_disconnect(clipboard_, handler_);
        // Hands what we own to a clipboard manager, if the session has one (returns at once
        // otherwise); without one the contents stay ours until the process ends.
        gtk_clipboard_store(clipboard_);
    }

    ClipboardResult<ClipboardSnapshot> snapshot() override {
        // The waiting form, for callers with nothing else to do: the job's own deadlines end it.
        std::optional<ClipboardResult<ClipboardSnapshot>> result;
        snapshot_then([&result](ClipboardResult<ClipboardSnapshot> got) { result = std::move(got); });
        while (!result) g_main_context_iteration(nullptr, TRUE);
        return std::move(*result);
    }

    void snapshot_then(std::function<void(ClipboardResult<ClipboardSnapshot>)> done) override {
        if (auto wrong = check_thread()) return done(quillet::Unexpected(*wrong));
        auto job = std::make_shared<SnapshotJob>();
        job->self = this;
        sync();
        job->snapshot.change_count = count_;
        job->overall = std::chrono::steady_clock::now() + 2 * timeout_;
        job->done = std::move(done);
        jobs_.push_back(job);
        request(job, "TARGETS", std::chrono::steady_clock::now() + timeout_);
    }

    ClipboardResult<std::int64_t> write_text(std::string_view text) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        auto* offer = new Offer{std::string(text), {}, true};
        if (!set_offer(list, offer)) {
            return quillet::Unexpected(write_failed("could not take ownership of the CLIPBOARD selection"));
        }
        sync();
        return count_;
    }

    ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
            gtk_target_list_add(list, gdk_atom_intern(snapshot.items[i].type.c_str(), FALSE), 0,
                                static_cast<guint>(i));
        }
        auto* offer = new Offer{{}, snapshot.items, false};
        if (!set_offer(list, offer)) {
            return quillet::Unexpected(write_failed("could not take ownership of the CLIPBOARD selection to restore " +
                                                    std::to_string(snapshot.items.size()) + " type(s)"));
        }
        sync();
        return {};
    }

    ClipboardResult<void> clear() override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        gtk_clipboard_clear(clipboard_);
        sync();
        return {};
    }

    ClipboardResult<std::int64_t> change_count() override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        sync();
        return count_;
    }

    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers_.after(delay, std::move(task));
    }

    void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                              std::function<void(FetchOutcome)> done) override {
        auto watch = std::make_shared<FetchWatch>();
        // The keystroke has gone to whatever has focus now, so its application is the one to wait for.
        watch->focused_clients = focused_clients();
        watch->done = std::move(done);
        watches_.push_back(watch);
        watch->floor_timer = timers_.after(floor, [this, watch] {
            watch->floor_timer = 0;
            watch->floor_passed = true;
            if (watch->fetched) add_idle_finish(watch);
        });
        watch->bound_timer = timers_.after(bound, [this, watch] {
            watch->bound_timer = 0;
            finish(watch, watch->fetched ? FetchOutcome::Fetched : FetchOutcome::NotFetched);
        });
    }

private:

    std::optional<ClipboardError> check_thread() const {
        if (std::this_thread::get_id() == owner_) return std::nullopt;
        return unsupported("the clipboard can only be used from the thread that opened it");
    }

    // A round trip to the server, then every event it produced is handled.
    void sync() {
        gdk_display_sync(display_);
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    bool set_offer(GtkTargetList* list, Offer* offer) {
        gint n = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
        gtk_target_list_unref(list);
        gboolean ok = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(n), offer_get,
                                                  offer_clear, offer);
        gtk_target_table_free(targets, n);
        if (!ok) {
            delete offer;
            return false;
        }
        // Whatever we offer, a clipboard manager may keep all of it when we go.
        gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
        return true;
    }

    void finish(const std::shared_ptr<FetchWatch>& watch, FetchOutcome outcome) {
        if (watch->finished) return;
        watch->finished = true;
        timers_.cancel(watch->floor_timer);
        timers_.cancel(watch->bound_timer);
        watches_.erase(std::remove(watches_.begin(), watches_.end(), watch), watches_.end());
        auto done = std::move(watch->done);
        done(outcome);
    }

    // The clients of the X input focus and of the active toplevel (the window manager's word for
    // it); usually one application.
    std::vector<unsigned long> focused_clients() {
        Display* xdisplay = gdk_x11_display_get_xdisplay(display_);
        std::vector<unsigned long> clients;
        auto add = [&](unsigned long window) {
            if (window <= PointerRoot || window == DefaultRootWindow(xdisplay)) return;
            auto client = client_of(window, resource_mask_);
            if (std::find(clients.begin(), clients.end(), client) == clients.end()) clients.push_back(client);
        };
        gdk_x11_display_error_trap_push(display_);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(xdisplay, &focus, &revert);
        add(focus);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), active_window_atom_, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_WINDOW && format == 32 && count == 1) add(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) XFree(data);
        gdk_x11_display_error_trap_pop_ignored(display_);
        return clients;
    }

    // Sees every X event before GDK does; notes which requests for our clipboard were the paste.
    static GdkFilterReturn on_xevent(GdkXEvent* raw, GdkEvent*, gpointer user) {
        auto* self = static_cast<GtkPasteboard*>(user);
        const auto* event = static_cast<const XEvent*>(raw);
        if (event->type != SelectionRequest || self->watches_.empty()) return GDK_FILTER_CONTINUE;
        const auto& request = event->xselectionrequest;
        if (request.selection != self->clipboard_atom_) return GDK_FILTER_CONTINUE;
        const char* target = gdk_x11_get_xatom_name_for_display(self->display_, request.target);
        auto requestor = client_of(request.requestor, self->resource_mask_);
        for (const auto& watch : self->watches_) {
            const auto& focused = watch->focused_clients;
            bool from_focused = focused.empty() || std::find(focused.begin(), focused.end(), requestor) != focused.end();
            if (watch->fetched || !is_paste_fetch({target ? target : "", from_focused})) continue;
            watch->fetched = true;
            if (watch->floor_passed) self->add_idle_finish(watch);
        }
        return GDK_FILTER_CONTINUE;
    }

    // Ends a fetched wait once GTK has answered the request: it does so after the filter, from its
    // queue of events, and putting the old contents back first would paste those. An idle source
    // runs only when no event is waiting.
    void add_idle_finish(const std::shared_ptr<FetchWatch>& watch) {
        timers_.when_idle([this, watch] { finish(watch, FetchOutcome::Fetched); });
    }

    // Asks the owner for `target`; the answer, or the deadline, moves the job on.
    void request(const std::shared_ptr<SnapshotJob>& job, const std::string& target,
                 std::chrono::steady_clock::time_point deadline) {
        auto* request = new Request{job, false};
        job->outstanding = request;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        job->timer = timers_.after(std::max(left, std::chrono::milliseconds(0)), [this, job] {
            job->timer = 0;
            if (job->outstanding) job->outstanding->abandoned = true;  // freed by the late answer
            job->outstanding = nullptr;
            if (!job->listed) {
                return finish_job(job, quillet::Unexpected(read_failed(
                                           "the clipboard owner did not list its types within " +
                                           std::to_string(timeout_.count()) + " ms")));
            }
            got(job, std::nullopt);
        });
        // Last: an owner in this process answers before the call returns.
        gtk_clipboard_request_contents(clipboard_, gdk_atom_intern(target.c_str(), FALSE), on_answer, request);
    }

    static void on_answer(GtkClipboard*, GtkSelectionData* selection, gpointer user) {
        std::unique_ptr<Request> request(static_cast<Request*>(user));
        auto job = request->job.lock();
        if (!job || request->abandoned) return;
        job->outstanding = nullptr;
        // The job is alive, so its pasteboard is: the pasteboard drops its jobs when it goes.
        auto* self = job->self;
        self->timers_.cancel(job->timer);
        job->timer = 0;
        self->got(job, answer_of(selection));
    }

    // An answer for the request under way, or none when its deadline passed.
    void got(const std::shared_ptr<SnapshotJob>& job, std::optional<Answer> answer) {
        if (!job->listed) {
            job->listed = true;
            for (auto& target : answer->targets) {
                if (describes_selection(target) ||
                    std::find(job->targets.begin(), job->targets.end(), target) != job->targets.end())
                    continue;
                job->targets.push_back(std::move(target));
            }
        } else {
            const std::string& target = job->targets[job->next - 1];
            auto& snapshot = job->snapshot;
            if (answer && answer->has_data && job->total + answer->data.size() <= kMaxSnapshotBytes) {
                job->total += answer->data.size();
                snapshot.items.push_back({target, std::move(answer->data)});
            } else {
                snapshot.unavailable_types.push_back(target);
                // A type its owner has no data for loses nothing; one cut off by a limit would.
                if (!answer || answer->has_data) snapshot.complete = false;
            }
        }
        fetch_next(job);
    }

    void fetch_next(const std::shared_ptr<SnapshotJob>& job) {
        while (job->next < job->targets.size()) {
            const std::string& target = job->targets[job->next++];
            auto now = std::chrono::steady_clock::now();
            if (job->next <= kMaxTargets && now < job->overall) {
                return request(job, target, std::min(now + timeout_, job->overall));
            }
            job->snapshot.unavailable_types.push_back(target);
            job->snapshot.complete = false;
        }
        finish_job(job, std::move(job->snapshot));
    }

    void finish_job(const std::shared_ptr<SnapshotJob>& job, ClipboardResult<ClipboardSnapshot> result) {
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
        auto done = std::move(job->done);
        done(std::move(result));  // may destroy the pasteboard
    }

    GdkDisplay* display_;
    GtkClipboard* clipboard_;
    std::chrono::milliseconds timeout_;
    std::thread::id owner_;
    gulong handler_ = 0;
    std::int64_t count_ = 0;
    unsigned long resource_mask_ = 0;
    Atom clipboard_atom_ = None;
    Atom active_window_atom_ = None;
    MainContextTimers timers_;  // sources still to run; removed when the pasteboard goes
    std::vector<std::shared_ptr<FetchWatch>> watches_;
    std::vector<std::shared_ptr<SnapshotJob>> jobs_;  // snapshots under way; dropped when the pasteboard goes
};

}  // namespace

ClipboardResult<std::shared_ptr<Pasteboard>> open_system_pasteboard(std::chrono::milliseconds conversion_timeout) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return quillet::Unexpected(unsupported("cannot open the X display (is DISPLAY set?)"));
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        return quillet::Unexpected(unsupported("the display is not an X11 display"));
    }
    // GDK's own handler would end the process the moment the X server goes away, before the
    // hold key's source can report it and the program can end in order.
    survive_connection_loss(gdk_x11_display_get_xdisplay(display), nullptr, nullptr);
    return std::shared_ptr<Pasteboard>(std::make_shared<GtkPasteboard>(display, conversion_timeout));
}

}  // namespace platform
