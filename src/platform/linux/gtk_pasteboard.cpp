// The CLIPBOARD selection through GTK 3.
//
// On X11 the clipboard's contents live in the owning application and are fetched on request, so:
// - a snapshot asks the owner for its list of targets and then for each target's data; an owner
//   that never answers must not hang us, so every request pumps the GLib main context only until
//   an answer or a deadline (GTK's own wait functions block for up to 30 s);
// - what we write stays ours for as long as this process runs, and we answer requests for it
//   whenever the main context runs; when the pasteboard is closed the contents are handed to a
//   clipboard manager where the session has one;
// - the change count is the number of owner changes seen (XFixes through GTK's owner-change),
//   our own writes included. Before reading it we make a round trip to the server, so every
//   change the server made before the call has been counted.
// GTK is single-threaded: everything here runs on the thread that opened the pasteboard, and
// other threads reach it only through post_to_owner (an idle source on the default main context).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection_loss.h"
#include "platform/pasteboard.h"

namespace platform {

namespace {

// Targets that describe the selection rather than hold its contents.
bool is_meta_target(const std::string& name) {
    static const char* const kMeta[] = {"TARGETS",          "TIMESTAMP",       "MULTIPLE",        "SAVE_TARGETS",
                                        "DELETE",           "INSERT_SELECTION", "INSERT_PROPERTY", "SAVE_TARGETS",
                                        "_GTK_CLIPBOARD_MANAGER"};
    return std::any_of(std::begin(kMeta), std::end(kMeta), [&](const char* m) { return name == m; });
}

constexpr std::size_t kMaxSnapshotBytes = 64u << 20;  // a larger clipboard is kept by type name only
constexpr std::size_t kMaxTargets = 256;

// One request to the clipboard owner. When we stop waiting before the answer arrives, the answer
// callback (which GTK still calls, at the latest after its own timeout) frees the request.
struct Request {
    bool done = false;
    bool abandoned = false;
    bool has_data = false;
    std::vector<std::uint8_t> data;
    std::vector<std::string> targets;
};

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer user) {
    auto* request = static_cast<Request*>(user);
    if (request->abandoned) {
        delete request;
        return;
    }
    request->done = true;
    if (!selection || gtk_selection_data_get_length(selection) < 0) return;
    request->has_data = true;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    if (bytes && length > 0) request->data.assign(bytes, bytes + length);
    GdkAtom* atoms = nullptr;
    gint count = 0;
    if (gtk_selection_data_get_targets(selection, &atoms, &count)) {
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            if (name) request->targets.emplace_back(name);
            g_free(name);
        }
        g_free(atoms);
    }
}

// Pumps the default main context until `done()` or the deadline.
template <class Done>
bool pump_until(std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        bool fired = false;
        guint timer = g_timeout_add_full(
            G_PRIORITY_HIGH, static_cast<guint>(std::max<long long>(left, 1)),
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &fired, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) g_source_remove(timer);
    }
    return true;
}

// What we offer on the clipboard: either one text or a saved set of items. `served` counts the
// requests answered from it.
struct Offer {
    std::string text;
    std::vector<PasteboardItem> items;
    bool is_text = true;
    std::shared_ptr<int> served;
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    ++*offer->served;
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
        // Ask the server now, so the first change that matters is not the one that starts the
        // notifications.
        sync();
    }

    ~GtkPasteboard() override {
        g_signal_handler_disconnect(clipboard_, handler_);
        // Hands what we own to a clipboard manager, if the session has one (returns at once
        // otherwise); without one the contents stay ours until the process ends.
        gtk_clipboard_store(clipboard_);
    }

    ClipboardResult<ClipboardSnapshot> snapshot() override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        ClipboardSnapshot snapshot;
        sync();
        snapshot.change_count = count_;
        auto overall = std::chrono::steady_clock::now() + 2 * timeout_;
        auto listed = convert("TARGETS", std::chrono::steady_clock::now() + timeout_);
        if (!listed) {
            return quillet::Unexpected(read_failed("the clipboard owner did not list its types within " +
                                                   std::to_string(timeout_.count()) + " ms"));
        }
        std::size_t total = 0;
        std::vector<std::string> seen;
        for (const auto& target : listed->targets) {
            if (is_meta_target(target) || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
            seen.push_back(target);
            auto now = std::chrono::steady_clock::now();
            std::optional<Request> got;
            if (seen.size() <= kMaxTargets && now < overall) got = convert(target, std::min(now + timeout_, overall));
            if (got && got->has_data && total + got->data.size() <= kMaxSnapshotBytes) {
                total += got->data.size();
                snapshot.items.push_back({target, std::move(got->data)});
            } else {
                snapshot.unavailable_types.push_back(target);
                // A type its owner has no data for loses nothing; one cut off by a limit would.
                if (!got || got->has_data) snapshot.complete = false;
            }
        }
        return snapshot;
    }

    ClipboardResult<std::int64_t> write_text(std::string_view text) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        auto* offer = new Offer{std::string(text), {}, true, served_ = std::make_shared<int>(0)};
        if (!set_offer(list, offer)) {
            return quillet::Unexpected(write_failed("could not take ownership of the CLIPBOARD selection"));
        }
        sync();
        written_count_ = count_;
        return count_;
    }

    ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
            gtk_target_list_add(list, gdk_atom_intern(snapshot.items[i].type.c_str(), FALSE), 0,
                                static_cast<guint>(i));
        }
        auto* offer = new Offer{{}, snapshot.items, false, std::make_shared<int>(0)};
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

    void settle(std::chrono::milliseconds delay) override {
        if (std::this_thread::get_id() != owner_) {
            std::this_thread::sleep_for(delay);
            return;
        }
        auto start = std::chrono::steady_clock::now();
        pump_until(start + delay, [] { return false; });
        // The paste we just caused fetches the text from us. A slow application may not have asked
        // yet; putting the old contents back now would paste those instead. Wait a little longer
        // for the first request while the text is still ours.
        auto still_ours = [&] {
            sync();
            return count_ == written_count_ && served_ && *served_ == 0;
        };
        if (still_ours()) pump_until(start + kPasteFetchGrace, [&] { return !still_ours(); });
    }

    void post_to_owner(std::function<void()> task) override {
        // An idle source on the default context runs on whichever thread serves that context: ours.
        // GLib's own locking is invisible to thread checkers, so the hand-over is also published
        // through an atomic.
        struct Handover {
            std::function<void()> task;
            std::atomic<bool> ready{false};
        };
        auto* handover = new Handover{std::move(task)};
        handover->ready.store(true, std::memory_order_release);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* h = static_cast<Handover*>(data);
                if (h->ready.load(std::memory_order_acquire)) h->task();
                return G_SOURCE_REMOVE;
            },
            handover, [](gpointer data) { delete static_cast<Handover*>(data); });
    }

private:
    static constexpr std::chrono::milliseconds kPasteFetchGrace{1000};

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

    std::optional<Request> convert(const std::string& target, std::chrono::steady_clock::time_point deadline) {
        auto* request = new Request;
        gtk_clipboard_request_contents(clipboard_, gdk_atom_intern(target.c_str(), FALSE), on_contents, request);
        if (!pump_until(deadline, [&] { return request->done; })) {
            request->abandoned = true;  // freed by the late answer
            return std::nullopt;
        }
        Request got = std::move(*request);
        delete request;
        return got;
    }

    GdkDisplay* display_;
    GtkClipboard* clipboard_;
    std::chrono::milliseconds timeout_;
    std::thread::id owner_;
    gulong handler_ = 0;
    std::int64_t count_ = 0;
    std::shared_ptr<int> served_;     // requests answered from the last text we wrote
    std::int64_t written_count_ = -1;  // the count right after that write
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
