/*
 * Turns the portal's Activated and Deactivated signals into raw modifier events. start connects,
 * checks the interface and subscribes, then sets off an asynchronous chain: open_session asks for
 * a session, on_created stores its handle and asks for the binding, and on_bound marks it live. A
 * failure in that chain and a session closed by the desktop both end in lose, which resets the
 * session state and tells the sink; rearm then runs the chain again. start has to succeed before
 * rearm is called.
 */
#include "platform/portal/global_shortcuts_key_source.h"

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_memory.h"
#include "platform/portal/portal_request.h"

namespace platform::portal {

namespace {

using namespace std::chrono_literals;

constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
// Binding may show the user a dialog to confirm or change the trigger.
constexpr std::chrono::milliseconds BIND_LIMIT = 3min;

std::string no_shortcuts_message(const std::string& why) {
    return "this desktop's portal offers no global shortcuts (" + why +
           "), so it cannot tell us when a push-to-talk key goes down and up; bind a key in the desktop's "
           "keyboard settings to run `quillet-voice ptt press` and its release to `quillet-voice ptt release` "
           "instead";
}

class GlobalShortcutsKeySource final : public RawKeySource {
public:
    GlobalShortcutsKeySource(int64_t keycode, uint64_t flags) : keycode_(keycode), flags_(flags) {}

    // alive_ goes first, so answers still in flight find the weak reference expired and do not
    // touch a destroyed object. The signal subscriptions carry a plain this and have to be removed
    // by hand. Without a connection nothing was subscribed and nothing needs closing.
    ~GlobalShortcutsKeySource() override {
        alive_.reset();
        if (connection_ == nullptr) return;
        forget_session();
        for (guint id : {activated_, deactivated_})
            if (id != 0) g_dbus_connection_signal_unsubscribe(connection_, id);
        // Closing our connection also ends, on the service's side, whatever we left open.
        g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // Success only means that the request for a session went out; a refusal or failure later on
    // reaches the sink as RawTapDisabled. The connection is stored before the version check, so
    // the destructor closes it even when start is refused.
    quillet::Expected<void, KeySourceError> start(RawKeySink sink) override {
        auto connection = open_session_bus();
        if (!connection)
            return refuse(KeySourceError::Kind::TapCreation, no_shortcuts_message(connection.error().chain()));
        connection_ = *connection;
        if (auto version = portal_interface_version(connection_, SHORTCUTS_INTERFACE); !version)
            return refuse(KeySourceError::Kind::TapCreation, no_shortcuts_message(version.error().chain()));
        // The sink has to be in place before the subscriptions and open_session, whose callbacks
        // call it.
        sink_ = std::move(sink);
        activated_ = subscribe_shortcut_signal("Activated", &GlobalShortcutsKeySource::on_activated);
        deactivated_ = subscribe_shortcut_signal("Deactivated", &GlobalShortcutsKeySource::on_deactivated);
        open_session();
        return {};
    }

    // Does nothing while a session is opening or live, so a repeated call cannot open a second
    // one. A refusal in the desktop's dialog is final for this source.
    quillet::Expected<void, KeySourceError> rearm() override {
        if (failure_) return quillet::Unexpected(KeySourceError{KeySourceError::Kind::TapCreation, *failure_});
        if (connection_ == nullptr || state_ != State::Closed) return {};
        // With a limit of 5, the first session and five reopened ones may be lost without a press
        // in between; the sixth rearm then finds restarts_ at 6 and gives up, and the message says
        // 6 times.
        if (++restarts_ > MAX_SESSION_RESTARTS) {
            const std::string times = std::to_string(MAX_SESSION_RESTARTS + 1);
            return refuse(KeySourceError::Kind::TapCreation, "the desktop ended the push-to-talk shortcut " + times +
                                                                 " times in a row (last: " + last_loss_ + ")");
        }
        open_session();
        return {};
    }

    bool sees_keycode(int64_t) const override { return true; }

    std::string name() const override { return "the desktop's global shortcuts portal"; }

private:
    // Opening covers both the wait for the session and the wait for the binding.
    enum class State { Closed, Opening, Live };

    static quillet::Unexpected<KeySourceError> refuse(KeySourceError::Kind kind, std::string message) {
        return quillet::Unexpected(KeySourceError{kind, std::move(message)});
    }

    guint subscribe_shortcut_signal(const char* member, GDBusSignalCallback callback) {
        return g_dbus_connection_signal_subscribe(connection_, nullptr, SHORTCUTS_INTERFACE, member, PORTAL_OBJECT_PATH,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    }

    // Answers come back through a weak reference, so a source already gone ignores them, and
    // carry the session attempt they belong to, so an answer about an abandoned one is dropped.
    template <class Method>
    ResponseHandler answer_to(Method method) {
        // For example, attempt 1 is lost, which makes attempt_ 2, and rearm makes it 3: a late
        // answer that still carries 1 no longer matches.
        return [weak = std::weak_ptr<GlobalShortcutsKeySource*>(alive_), attempt = attempt_,
                method](quillet::Result<PortalResponse> r) {
            auto self = weak.lock();
            if (self && (*self)->attempt_ == attempt) ((*self)->*method)(std::move(r));
        };
    }

    void open_session() {
        ++attempt_;
        state_ = State::Opening;
        // The same token goes into the options and to call_with_response, which derives from it
        // the path where the answer is expected.
        const std::string token = new_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(new_handle_token().c_str()));
        call_with_response(connection_, SHORTCUTS_INTERFACE, "CreateSession", g_variant_new("(a{sv})", &options), token,
                           PORTAL_CALL_LIMIT, answer_to(&GlobalShortcutsKeySource::on_created));
    }

    void on_created(quillet::Result<PortalResponse> answer) {
        auto session = created_session(answer);
        if (!session) return lose(session.error().chain());
        session_ = std::move(*session);
        // Watches this session's path only, so a new session needs a new subscription;
        // forget_session removes the old one.
        closed_ = g_dbus_connection_signal_subscribe(connection_, nullptr, SESSION_INTERFACE, "Closed",
                                                     session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &GlobalShortcutsKeySource::on_closed, this, nullptr);
        const std::string token = new_handle_token();
        GVariantBuilder shortcut;
        g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string(PUSH_TO_TALK_DESCRIPTION));
        g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(PUSH_TO_TALK_TRIGGER));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", PUSH_TO_TALK_SHORTCUT, &shortcut);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        call_with_response(connection_, SHORTCUTS_INTERFACE, "BindShortcuts",
                           g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
                           BIND_LIMIT, answer_to(&GlobalShortcutsKeySource::on_bound));
    }

    void on_bound(quillet::Result<PortalResponse> answer) {
        if (answer && answer->code == PortalResponse::Code::Granted) {
            state_ = State::Live;
            remember_trigger(answer->results.get());
            return;
        }
        // The user turned the shortcut down in the desktop's dialog: asking again would only
        // show the same dialog, so the source stays off and says why.
        if (answer && answer->code == PortalResponse::Code::Cancelled)
            failure_ = "the push-to-talk shortcut was refused in the desktop's dialog";
        // After a refusal failure_ is already set when lose calls the sink, so a rearm from inside
        // it fails at once. After a timeout or an Ended answer it is unset, and rearm may try
        // again.
        lose("binding the shortcut: " + (answer ? "it was " + describe(answer->code) : answer.error().chain()));
    }

    // The keys the desktop bound, as it describes them, for the settings window and the wizard.
    static void remember_trigger(GVariant* results) {
        // A grant without a shortcut list, or with one of another type, stores nothing; the source
        // is live all the same.
        GVariant* shortcuts = results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                                      : nullptr;
        if (shortcuts == nullptr) return;
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            const gchar* trigger = nullptr;
            if (std::string_view(id) == PUSH_TO_TALK_SHORTCUT) {
                // An absent description is passed on as empty text, which
                // remember_shortcut_trigger replaces with a placeholder, so the shortcut still
                // counts as bound. trigger points into properties and must be used before the
                // unref below.
                remember_shortcut_trigger(g_variant_lookup(properties, "trigger_description", "&s", &trigger)
                                              ? trigger
                                              : "");
            }
            g_variant_unref(properties);
        }
        g_variant_unref(shortcuts);
    }

    static void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                             gpointer data) {
        auto* self = static_cast<GlobalShortcutsKeySource*>(data);
        if (!self->ours(params) || self->down_) return;  // the desktop may repeat it while held
        self->down_ = true;
        self->restarts_ = 0;
        // The press carries the flags the source was made with and the release carries 0, which is
        // how a modifier going down and up looks to the sink.
        self->sink_(RawFlagsChanged{self->keycode_, self->flags_});
    }

    static void on_deactivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* params, gpointer data) {
        auto* self = static_cast<GlobalShortcutsKeySource*>(data);
        // A release without a press before it is dropped, which also covers one that arrives after
        // lose has cleared down_.
        if (!self->ours(params) || !self->down_) return;
        self->down_ = false;
        self->sink_(RawFlagsChanged{self->keycode_, 0});
    }

    static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer data) {
        auto* self = static_cast<GlobalShortcutsKeySource*>(data);
        self->session_.clear();  // nothing left to close
        self->lose("the desktop closed the session");
    }

    // Activated and Deactivated carry (session, shortcut id, timestamp, options); the timestamp's
    // unit differs between desktops and is not used.
    bool ours(GVariant* params) const {
        // A press may overtake the answer to the binding; the session is ours from its creation.
        if (session_.empty() || !g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return false;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        // g_variant_get needs a value that matches this format, hence the type check before it.
        // Both strings are borrowed from params and are not freed.
        g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        return session_ == session && std::string_view(id) == PUSH_TO_TALK_SHORTCUT;
    }

    void forget_session() {
        if (closed_ != 0) g_dbus_connection_signal_unsubscribe(connection_, closed_);
        closed_ = 0;
        if (!session_.empty()) {
            g_dbus_connection_call(connection_, PORTAL_BUS_NAME, session_.c_str(), SESSION_INTERFACE, "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(PORTAL_CALL_LIMIT.count()),
                                   nullptr, nullptr, nullptr);
        }
        session_.clear();
    }

    // The session is gone or never came: the owner hears RawTapDisabled and calls rearm.
    void lose(std::string why) {
        // The counter moves first, so an answer still in flight for this session is ignored. The
        // sink is called last because its owner may call rearm from inside it, and rearm opens a
        // session only when state_ is already Closed.
        ++attempt_;
        forget_session();
        state_ = State::Closed;
        down_ = false;
        last_loss_ = std::move(why);
        sink_(RawTapDisabled{});
    }

    const int64_t keycode_;
    const uint64_t flags_;
    RawKeySink sink_;
    GDBusConnection* connection_ = nullptr;
    // Zero means not subscribed, here and in closed_. These two last as long as the connection,
    // closed_ as long as one session.
    guint activated_ = 0;
    guint deactivated_ = 0;
    guint closed_ = 0;
    std::string session_;
    State state_ = State::Closed;
    bool down_ = false;
    int restarts_ = 0;
    std::string last_loss_;
    // Once set it is never cleared: rearm keeps failing with this text.
    std::optional<std::string> failure_;
    unsigned attempt_ = 0;  // which session attempt the answers in flight belong to
    std::shared_ptr<GlobalShortcutsKeySource*> alive_ = std::make_shared<GlobalShortcutsKeySource*>(this);
};

}  // namespace

std::unique_ptr<RawKeySource> make_global_shortcuts_key_source(int64_t keycode, uint64_t flags) {
    return std::make_unique<GlobalShortcutsKeySource>(keycode, flags);
}

}  // namespace platform::portal
