// Focus changes from the accessibility bus through libatspi's event listeners. libatspi keeps one
// process-wide connection that it dispatches on the default main context, so everything here
// runs on the thread of that context: listening, and the short reads of the focused element's
// role, states and process that each change needs. Those reads are bounded by libatspi's own
// call timeout, and may dispatch further events while they wait, so changes are queued and
// handled one at a time, in the order they arrived.
//
// Connecting is the one step libatspi does not bound (its lookup of the bus waits for the session
// bus as long as D-Bus lets it): the bus is first looked for and connected to on a thread of its
// own, and libatspi is only started once that answered.
#include "platform/linux/atspi_focus_events.h"

#include <atspi/atspi.h>
#include <glib.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "base/thread.h"
#include "platform/linux/atspi_focused_element.h"
#include "platform/linux/valid_utf8.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Each call libatspi makes to an application or the bus, also while the application is starting.
constexpr int CALL_TIMEOUT_MS = 250;
// How long the bus may take to be found and connected to before we say it is not there.
constexpr std::chrono::milliseconds CONNECT_LIMIT = 3s;
constexpr const char* FOCUS_EVENTS[] = {"object:state-changed:focused", "focus:"};

struct Queued {
    AtspiAccessible* source = nullptr;  // one reference held
    bool focused = false;
};

class LibatspiFocusEvents;

// What the connecting thread hands back to the main context, with a way to tell whether the
// events object is still there.
struct Probe {
    std::weak_ptr<LibatspiFocusEvents*> owner;
    bool reachable = false;
    std::string why;
};

class LibatspiFocusEvents final : public AtspiFocusEvents {
public:
    ~LibatspiFocusEvents() override {
        alive_.reset();
        if (limit_timer_ != 0) g_source_remove(limit_timer_);
        // The listener stays registered and only stops reaching us: deregistering is a call to the
        // registry, which during the end of a session (the display gone, the bus going) libatspi
        // retries for many seconds, holding up the end of the program.
        target_->self = nullptr;
        for (auto& q : queue_) g_object_unref(q.source);
    }

    void start(FocusEventSink sink) override {
        sink_ = std::move(sink);
        auto probe = new Probe{alive_, false, {}};
        // The timer owns its weak reference, freed whether it fires or is removed.
        limit_timer_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(CONNECT_LIMIT.count()), &LibatspiFocusEvents::on_limit,
            new std::weak_ptr<LibatspiFocusEvents*>(alive_),
            [](gpointer data) { delete static_cast<std::weak_ptr<LibatspiFocusEvents*>*>(data); });
        quillet::spawn_thread([probe] {
            probe->reachable = accessibility_bus_reachable(CONNECT_LIMIT, probe->why);
            g_idle_add(&LibatspiFocusEvents::on_probed, probe);
        }).detach();
    }

private:
    static gboolean on_limit(gpointer data) {
        const auto* weak = static_cast<std::weak_ptr<LibatspiFocusEvents*>*>(data);
        if (auto self = weak->lock()) {
            (*self)->limit_timer_ = 0;
            if (!(*self)->listener_) (*self)->not_live("the accessibility bus did not answer in time");
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_probed(gpointer data) {
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        if (auto self = probe->owner.lock()) (*self)->connect(*probe);
        return G_SOURCE_REMOVE;
    }

    void connect(const Probe& probe) {
        if (limit_timer_ != 0) {
            g_source_remove(limit_timer_);
            limit_timer_ = 0;
        }
        if (!probe.reachable) return not_live("no accessibility bus (AT-SPI): " + probe.why);
        atspi_set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS);
        if (atspi_init() > 1) return not_live("libatspi could not connect to the accessibility bus");
        // Never freed: libatspi may still hold the listener after we are gone (see the destructor).
        target_ = new Target{this};
        listener_ = atspi_event_listener_new(&LibatspiFocusEvents::on_event, target_, nullptr);
        for (const char* type : FOCUS_EVENTS) {
            GError* error = nullptr;
            if (!atspi_event_listener_register(listener_, type, &error)) {
                std::string why = error != nullptr && error->message != nullptr ? error->message : "unknown error";
                if (error != nullptr) g_error_free(error);
                return not_live("cannot listen for " + std::string(type) + " events: " + why);
            }
        }
        sink_(FocusEventsLive{FocusEventsLive::Kind::Elements, true, {}});
    }

    void not_live(std::string why) { sink_(FocusEventsLive{FocusEventsLive::Kind::Elements, false, std::move(why)}); }

    static void on_event(AtspiEvent* event, void* data) {
        auto* self = static_cast<Target*>(data)->self;
        if (self != nullptr && event->source != nullptr) {
            const std::string_view type = event->type != nullptr ? event->type : "";
            const bool focused = type.starts_with("focus:") || event->detail1 != 0;
            self->queue_.push_back({static_cast<AtspiAccessible*>(g_object_ref(event->source)), focused});
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        if (self != nullptr) self->drain();
    }

    // Handles queued changes in order. A read below may dispatch newer events into the queue;
    // they wait for the loop here instead of overtaking the change being read.
    void drain() {
        if (draining_) return;
        draining_ = true;
        while (!queue_.empty()) {
            Queued q = queue_.front();
            queue_.pop_front();
            FocusedElementChanged change = describe(q);
            g_object_unref(q.source);
            sink_(change);
        }
        draining_ = false;
    }

    FocusedElementChanged describe(const Queued& q) {
        FocusedElementChanged change;
        AtspiObject* object = ATSPI_OBJECT(q.source);
        const std::string bus_name =
            object->app != nullptr && object->app->bus_name != nullptr ? object->app->bus_name : "";
        change.element = bus_name + ":" + (object->path != nullptr ? object->path : "");
        change.focused = q.focused;
        change.raw.api = AccessibilityApi::AtSpi;
        change.pid = process_of(bus_name, q.source);
        if (!q.focused) return change;
        // A role that cannot be read leaves the element's role unknown, which never passes for a
        // field that is safe to type into.
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(q.source, &error);
        if (error == nullptr && role != ATSPI_ROLE_INVALID && role < ATSPI_ROLE_LAST_DEFINED) {
            gchar* name = atspi_role_get_name(role);
            if (name != nullptr) change.raw.role = valid_utf8(name);
            g_free(name);
        }
        if (error != nullptr) g_error_free(error);
        if (AtspiStateSet* states = atspi_accessible_get_state_set(q.source)) {
            change.raw.value_settable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
            change.raw.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED) ||
                                 atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
            g_object_unref(states);
        }
        return change;
    }

    // An application's process, asked once per connection to the bus.
    std::optional<std::int64_t> process_of(const std::string& bus_name, AtspiAccessible* source) {
        if (bus_name.empty()) return std::nullopt;
        if (auto it = pids_.find(bus_name); it != pids_.end()) return it->second;
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(source, &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        if (pids_.size() > 256) pids_.clear();  // applications come and go; keep the map small
        pids_[bus_name] = pid;
        return static_cast<std::int64_t>(pid);
    }

    FocusEventSink sink_;
    std::shared_ptr<LibatspiFocusEvents*> alive_ = std::make_shared<LibatspiFocusEvents*>(this);
    guint limit_timer_ = 0;
    struct Target {
        LibatspiFocusEvents* self;
    };
    Target* target_ = &unconnected_;
    Target unconnected_{nullptr};
    AtspiEventListener* listener_ = nullptr;
    std::deque<Queued> queue_;
    bool draining_ = false;
    std::map<std::string, std::int64_t> pids_;
};

}  // namespace

std::unique_ptr<AtspiFocusEvents> make_atspi_focus_events() { return std::make_unique<LibatspiFocusEvents>(); }

}  // namespace platform
