// The clipboard of a wlroots compositor (or KWin) through wlr-data-control, which gives the
// clipboard to a client without keyboard focus.
//
// - A snapshot asks the current selection's owner for each type it lists, one type at a time on a
//   pipe of its own. The owner may be slow, silent or this very process (a snapshot taken while
//   our transcript is on the clipboard), so the pipes are read from the GLib main context, which
//   goes on serving everything else meanwhile: every read has a deadline, the whole snapshot a
//   time budget, and sizes and the number of types are capped as on X11.
// - What we put on the clipboard stays ours until another client takes it; each request for it
//   is answered from the main context by a non-blocking writer with a deadline, so a reader that
//   never reads cannot stall the loop.
// - The change count is the number of selection events seen, our own writes included (the
//   compositor announces our own selection to us too). A round trip before reading it makes sure
//   every change the compositor made before the call has been counted.
// Wayland does not say which client asks for the contents, so any request for a type we offer
// counts as the paste's fetch.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/main_context_timers.h"
#include "platform/pasteboard.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wlr-data-control-unstable-v1-client-protocol.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_SNAPSHOT_BYTES = 64u << 20;  // a larger clipboard is kept by type name only
constexpr std::size_t MAX_TYPES = 256;
// How long a client asking for what we offer may take to read it.
constexpr std::chrono::milliseconds SEND_TIMEOUT{5000};
constexpr std::size_t READ_CHUNK = 64 * 1024;

// The types a text is offered as: what GTK, Qt, browsers and terminals ask for.
const char* const TEXT_TYPES[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// A snapshot on its way: each type in turn, read from a pipe the owner writes to.
struct SnapshotJob {
    ClipboardSnapshot snapshot;
    zwlr_data_control_offer_v1* offer = nullptr;  // valid while the change count stays the snapshot's
    std::vector<std::string> types;
    std::size_t next = 0;
    std::size_t total = 0;  // bytes kept so far
    Clock::time_point overall;
    // The type being read.
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    std::size_t limit = 0;
    bool too_large = false;
    std::vector<std::uint8_t> data;
    std::function<void(ClipboardResult<ClipboardSnapshot>)> done;
};

// One answer to a request for what we offer: the bytes written to the requester's fd from the
// main context, the fd closed when done, failed or late.
class DataControlPasteboard;

struct Writing {
    DataControlPasteboard* self = nullptr;
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::size_t written = 0;
    std::function<void()> finished;
};

// What we offer on the clipboard: one text under every text type, or the saved items.
struct Offered {
    std::vector<PasteboardItem> items;
    bool is_text = false;

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_for(const std::string& type) const {
        for (const auto& item : items) {
            if (is_text || item.type == type) return std::make_shared<const std::vector<std::uint8_t>>(item.data);
        }
        return nullptr;
    }
};

struct FetchWatch {
    bool fetched = false;
    bool floor_passed = false;
    bool finished = false;
    guint floor_timer = 0;
    guint bound_timer = 0;
    std::function<void(FetchOutcome)> done;
};

class DataControlPasteboard : public Pasteboard {
public:
    DataControlPasteboard(std::unique_ptr<wayland::WaylandClient> client, std::chrono::milliseconds timeout)
        : client_(std::move(client)), timeout_(timeout), owner_(std::this_thread::get_id()) {}

    // Starts listening; false when the compositor refused.
    ClipboardResult<void> start() {
        device_ = zwlr_data_control_manager_v1_get_data_device(client_->data_control(), client_->seat());
        static const zwlr_data_control_device_v1_listener listener = {
            &DataControlPasteboard::on_data_offer, &DataControlPasteboard::on_selection,
            &DataControlPasteboard::on_finished, &DataControlPasteboard::on_primary_selection};
        zwlr_data_control_device_v1_add_listener(device_, &listener, this);
        display_watch_ = g_unix_fd_add(wl_display_get_fd(client_->display()), G_IO_IN,
                                       [](gint, GIOCondition, gpointer self) -> gboolean {
                                           auto* p = static_cast<DataControlPasteboard*>(self);
                                           if (p->client_->dispatch_available()) return G_SOURCE_CONTINUE;
                                           p->display_watch_ = 0;
                                           return G_SOURCE_REMOVE;
                                       },
                                       this);
        // The first selection event says what the clipboard holds now; counting starts after it.
        if (auto done = sync(); !done) return done;
        return {};
    }

    ~DataControlPasteboard() override {
        if (display_watch_) g_source_remove(display_watch_);
        timers_.clear();
        // Snapshots under way end here, their callers never called (see snapshot_then).
        for (auto& job : jobs_) {
            if (job->watch) g_source_remove(job->watch);
            if (job->fd >= 0) close(job->fd);
        }
        auto writings = writings_;
        for (auto* w : writings) end_writing(w, false);
        for (auto& [source, offered] : sources_) zwlr_data_control_source_v1_destroy(source);
        for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        wl_display_flush(client_->display());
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
        if (auto synced = sync(); !synced) return done(quillet::Unexpected(synced.error()));
        auto job = std::make_shared<SnapshotJob>();
        job->snapshot.change_count = count_;
        job->done = std::move(done);
        if (!selection_) return finish_job(job);
        job->offer = selection_;
        for (const auto& type : offers_[selection_]) {
            if (std::find(job->types.begin(), job->types.end(), type) == job->types.end()) job->types.push_back(type);
        }
        job->overall = Clock::now() + 2 * timeout_;
        jobs_.push_back(job);
        fetch_next(job);
    }

    ClipboardResult<std::int64_t> write_text(std::string_view text) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        Offered offered;
        offered.is_text = true;
        offered.items.push_back({TEXT_TYPES[0], std::vector<std::uint8_t>(text.begin(), text.end())});
        std::vector<std::string> types(std::begin(TEXT_TYPES), std::end(TEXT_TYPES));
        if (auto set = set_selection(types, std::move(offered)); !set) {
            return quillet::Unexpected(write_failed(set.error().chain()));
        }
        return count_;
    }

    ClipboardResult<void> restore(const ClipboardSnapshot& snapshot) override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        Offered offered;
        offered.items = snapshot.items;
        std::vector<std::string> types;
        for (const auto& item : snapshot.items) types.push_back(item.type);
        if (auto set = set_selection(types, std::move(offered)); !set) {
            return quillet::Unexpected(write_failed(set.error().chain() + " while restoring " +
                                                    std::to_string(snapshot.items.size()) + " type(s)"));
        }
        return {};
    }

    ClipboardResult<void> clear() override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        zwlr_data_control_device_v1_set_selection(device_, nullptr);
        if (auto done = sync(); !done) return quillet::Unexpected(write_failed(done.error().message));
        return {};
    }

    ClipboardResult<std::int64_t> change_count() override {
        if (auto wrong = check_thread()) return quillet::Unexpected(*wrong);
        if (auto done = sync(); !done) return quillet::Unexpected(done.error());
        return count_;
    }

    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers_.after(delay, std::move(task));
    }

    void schedule_after_fetch(std::chrono::milliseconds floor, std::chrono::milliseconds bound,
                              std::function<void(FetchOutcome)> done) override {
        auto watch = std::make_shared<FetchWatch>();
        watch->done = std::move(done);
        watches_.push_back(watch);
        watch->floor_timer = timers_.after(floor, [this, watch] {
            watch->floor_timer = 0;
            watch->floor_passed = true;
            if (watch->fetched) finish(watch, FetchOutcome::Fetched);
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

    ClipboardResult<void> sync() {
        if (finished_) return quillet::Unexpected(read_failed("the compositor withdrew the clipboard device"));
        if (auto done = client_->roundtrip(); !done) return quillet::Unexpected(read_failed(done.error().chain()));
        return {};
    }

    quillet::Result<void> set_selection(const std::vector<std::string>& types, Offered offered) {
        auto* source = zwlr_data_control_manager_v1_create_data_source(client_->data_control());
        static const zwlr_data_control_source_v1_listener listener = {&DataControlPasteboard::on_send,
                                                                      &DataControlPasteboard::on_cancelled};
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const auto& type : types) zwlr_data_control_source_v1_offer(source, type.c_str());
        sources_[source] = std::move(offered);
        zwlr_data_control_device_v1_set_selection(device_, source);
        if (auto done = sync(); !done) return quillet::fail(done.error().message);
        if (!sources_.count(source)) return quillet::fail("the compositor cancelled our clipboard contents at once");
        return {};
    }

    // Starts reading the next type that may still be read; finishes the job when none is left.
    void fetch_next(const std::shared_ptr<SnapshotJob>& job) {
        while (job->next < job->types.size()) {
            const std::string& type = job->types[job->next++];
            auto now = Clock::now();
            // A new selection meanwhile (the count moved) ends the reading: the offer is gone.
            if (job->next <= MAX_TYPES && now < job->overall && count_ == job->snapshot.change_count &&
                start_reading(job, type, std::min(now + timeout_, job->overall))) {
                return;
            }
            job->snapshot.unavailable_types.push_back(type);
            job->snapshot.complete = false;
        }
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
        finish_job(job);
    }

    bool start_reading(const std::shared_ptr<SnapshotJob>& job, const std::string& type, Clock::time_point deadline) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        zwlr_data_control_offer_v1_receive(job->offer, type.c_str(), fds[1]);
        close(fds[1]);
        wl_display_flush(client_->display());
        job->fd = fds[0];
        job->limit = MAX_SNAPSHOT_BYTES - job->total;
        job->too_large = false;
        job->data.clear();
        job->watch = g_unix_fd_add(fds[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   &DataControlPasteboard::on_readable, this);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        job->timer = timers_.after(std::max(left, std::chrono::milliseconds(0)), [this, job] {
            job->timer = 0;
            end_reading(job, false);
        });
        return true;
    }

    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        auto found = std::find_if(self->jobs_.begin(), self->jobs_.end(), [fd](const auto& job) { return job->fd == fd; });
        if (found == self->jobs_.end()) return G_SOURCE_REMOVE;
        auto job = *found;
        std::uint8_t buffer[READ_CHUNK];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                if (job->data.size() + static_cast<std::size_t>(n) > job->limit) {
                    job->too_large = true;
                    break;
                }
                job->data.insert(job->data.end(), buffer, buffer + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            break;  // end of data, or an error: what arrived is all there is
        }
        job->watch = 0;  // this source ends by returning; end_reading must not remove it
        self->timers_.cancel(job->timer);
        job->timer = 0;
        self->end_reading(job, !job->too_large);
        return G_SOURCE_REMOVE;
    }

    // The type under way is in (`complete`), or its owner was too slow or sent too much.
    void end_reading(const std::shared_ptr<SnapshotJob>& job, bool complete) {
        if (job->watch) g_source_remove(job->watch);
        job->watch = 0;
        close(job->fd);
        job->fd = -1;
        const std::string& type = job->types[job->next - 1];
        if (complete) {
            job->total += job->data.size();
            job->snapshot.items.push_back({type, std::move(job->data)});
        } else {
            job->snapshot.unavailable_types.push_back(type);
            job->snapshot.complete = false;
        }
        job->data = {};
        fetch_next(job);
    }

    static void finish_job(const std::shared_ptr<SnapshotJob>& job) {
        auto done = std::move(job->done);
        done(std::move(job->snapshot));  // may destroy the pasteboard
    }

    static void on_offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
        static_cast<DataControlPasteboard*>(data)->offers_[offer].push_back(type);
    }

    static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        static const zwlr_data_control_offer_v1_listener listener = {&DataControlPasteboard::on_offer_type};
        zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
        self->offers_[offer];
    }

    void drop_offer(zwlr_data_control_offer_v1* offer) {
        if (!offer) return;
        offers_.erase(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        ++self->count_;
        if (self->selection_ != offer) self->drop_offer(self->selection_);
        self->selection_ = offer;
    }

    static void on_primary_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        // Only the clipboard matters to insertion.
        auto* self = static_cast<DataControlPasteboard*>(data);
        if (offer && offer != self->selection_) self->drop_offer(offer);
    }

    static void on_finished(void* data, zwlr_data_control_device_v1*) {
        static_cast<DataControlPasteboard*>(data)->finished_ = true;
    }

    static void on_send(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        auto it = self->sources_.find(source);
        auto bytes = it == self->sources_.end() ? nullptr : it->second.bytes_for(type);
        if (!bytes) {
            close(fd);
            return;
        }
        bool paste = is_paste_fetch({type, true});
        self->start_writing(fd, std::move(bytes), [self, paste] {
            if (paste) self->note_fetch();
        });
    }

    static void on_cancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<DataControlPasteboard*>(data);
        self->sources_.erase(source);
        zwlr_data_control_source_v1_destroy(source);
    }

    void start_writing(int fd, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::function<void()> finished) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto* w = new Writing{this, fd, 0, 0, std::move(bytes), 0, std::move(finished)};
        writings_.insert(w);
        w->watch = g_unix_fd_add(fd, G_IO_OUT, &DataControlPasteboard::on_writable, w);
        w->timer = g_timeout_add(static_cast<guint>(SEND_TIMEOUT.count()),
                                 [](gpointer data) -> gboolean {
                                     auto* late = static_cast<Writing*>(data);
                                     late->timer = 0;
                                     late->self->end_writing(late, false);
                                     return G_SOURCE_REMOVE;
                                 },
                                 w);
    }

    static gboolean on_writable(gint fd, GIOCondition, gpointer data) {
        auto* w = static_cast<Writing*>(data);
        const auto& bytes = *w->data;
        while (w->written < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + w->written, bytes.size() - w->written);
            if (n > 0) {
                w->written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            break;  // the reader went away
        }
        w->watch = 0;  // this source ends by returning; end_writing must not remove it
        w->self->end_writing(w, w->written == bytes.size());
        return G_SOURCE_REMOVE;
    }

    void end_writing(Writing* w, bool complete) {
        if (!writings_.erase(w)) return;
        if (w->watch) g_source_remove(w->watch);
        if (w->timer) g_source_remove(w->timer);
        close(w->fd);
        auto finished = std::move(w->finished);
        delete w;
        if (complete && finished) finished();
    }

    void note_fetch() {
        auto watches = watches_;
        for (const auto& watch : watches) {
            if (watch->fetched) continue;
            watch->fetched = true;
            if (watch->floor_passed) finish(watch, FetchOutcome::Fetched);
        }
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

    std::unique_ptr<wayland::WaylandClient> client_;
    std::chrono::milliseconds timeout_;
    std::thread::id owner_;
    zwlr_data_control_device_v1* device_ = nullptr;
    guint display_watch_ = 0;
    bool finished_ = false;
    std::int64_t count_ = 0;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    std::map<zwlr_data_control_source_v1*, Offered> sources_;
    std::set<Writing*> writings_;
    MainContextTimers timers_;
    std::vector<std::shared_ptr<FetchWatch>> watches_;
    std::vector<std::shared_ptr<SnapshotJob>> jobs_;  // snapshots under way
};

}  // namespace

ClipboardResult<std::shared_ptr<Pasteboard>> open_wayland_pasteboard(std::chrono::milliseconds read_timeout) {
    auto client = wayland::WaylandClient::connect();
    if (!client) return quillet::Unexpected(unsupported(client.error().chain()));
    if (!(*client)->data_control()) {
        return quillet::Unexpected(unsupported(
            "the Wayland compositor offers no clipboard access for background programs (wlr-data-control)"));
    }
    auto pasteboard = std::make_shared<DataControlPasteboard>(std::move(*client), read_timeout);
    if (auto started = pasteboard->start(); !started) return quillet::Unexpected(started.error());
    return std::shared_ptr<Pasteboard>(pasteboard);
}

}  // namespace platform
