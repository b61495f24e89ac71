/*
 * Drives one portal session at a time through CreateSession, SelectDevices and Start, with each
 * step launched from the previous one's answer, then sends keys over the same connection one by
 * one. A lost session leads back to open_session up to a limit, while a refusal stops there until
 * ask_again. consent_ decides whether paste and type_text accept work; attempt_ and session_ tell
 * late answers from current ones. No member is locked, so callers must be on the thread whose main
 * context runs the callbacks.
 */
#include "platform/portal/remote_desktop_keyboard.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_keysym.h"
#include "platform/portal/portal_memory.h"
#include "platform/portal/portal_request.h"
#include "platform/portal/restore_token_store.h"

namespace platform::portal {

namespace {

using namespace std::chrono_literals;

constexpr const char* REMOTE_DESKTOP_INTERFACE = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t DEVICE_KEYBOARD = 1;
// The portal remembers a consent "until revoked" from this version on.
constexpr std::uint32_t FIRST_PERSISTING_VERSION = 2;
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
// Starting shows the consent dialog; the user may be away from the machine for a while.
constexpr std::chrono::milliseconds CONSENT_LIMIT = 5min;
// mutter makes the session's virtual keyboard when the first key arrives and drops the keys sent
// while it does: a Shift tap right after the start, and this long before the session counts as
// ready, keeps the first paste whole. Shift alone does nothing in an application.
constexpr std::chrono::milliseconds KEYBOARD_SETTLE = 500ms;

// consent_ goes from Asking to Given once a started session has settled, back to Asking when that
// session is lost, and to Refused through refuse(). Sending needs Given, except for the Shift tap
// that brings the session there.
class PortalKeyboard final : public RemoteDesktopKeyboard {
public:
    // Takes over the caller's reference to the connection, which the destructor closes and
    // releases. The token is loaded in the body because token_path_ is initialised after
    // restore_token_.
    PortalKeyboard(GDBusConnection* connection, std::uint32_t version) : connection_(connection), version_(version) {
        if (version_ >= FIRST_PERSISTING_VERSION && token_path_) restore_token_ = load_restore_token(*token_path_);
    }

    ~PortalKeyboard() override {
        // Expiring alive_ first turns pending answers and key replies into no-ops. forget_session
        // has to come before the connection is given up, because it still unsubscribes and calls
        // on it.
        alive_.reset();
        if (settle_timer_ != 0) g_source_remove(settle_timer_);
        forget_session();
        g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // Begins a new attempt. attempt_ must be raised before answer_to captures it: an answer
    // captured under 1 is ignored once a restart has made it 2. Setting Asking also shuts off
    // paste and type_text while a lost session is replaced.
    void open_session() {
        ++attempt_;
        consent_ = Consent::Asking;
        const std::string token = new_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(new_handle_token().c_str()));
        call_with_response(connection_, REMOTE_DESKTOP_INTERFACE, "CreateSession", g_variant_new("(a{sv})", &options),
                           token, PORTAL_CALL_LIMIT, answer_to(&PortalKeyboard::on_created));
    }

    Consent consent() const override { return consent_; }

    bool remembered() const override { return !restore_token_.empty(); }

    // From Given this replaces a working session but keeps the token; from Refused the token goes
    // too. Resetting restarts_ gives the new session its full number of retries.
    void ask_again() override {
        if (consent_ == Consent::Asking) return;
        if (consent_ == Consent::Refused) {
            // A token the desktop no longer honours would only make it refuse again.
            restore_token_.clear();
            // A failed removal is ignored: the cleared restore_token_ already keeps the token out
            // of this process's next request.
            std::error_code ec;
            if (token_path_) std::filesystem::remove(*token_path_, ec);
            remember_keys_refused(false);
        }
        forget_session();
        restarts_ = 0;
        last_loss_.clear();
        open_session();
    }

    // Success means the keys were queued, not that they arrived: a later failure reaches on_sent,
    // which replaces the session. Control+Shift+V becomes six events: Ctrl, Shift and V down, then
    // V, Shift and Ctrl up, so the modifiers are held for the whole of V.
    quillet::Result<void> paste(PasteChord chord) override {
        if (auto ready = usable(); !ready) return ready;
        const bool shift = chord == PasteChord::ControlShiftV;
        send_keycode(EVDEV_KEY_LEFTCTRL, true);
        if (shift) send_keycode(EVDEV_KEY_LEFTSHIFT, true);
        send_keycode(EVDEV_KEY_V, true);
        send_keycode(EVDEV_KEY_V, false);
        if (shift) send_keycode(EVDEV_KEY_LEFTSHIFT, false);
        send_keycode(EVDEV_KEY_LEFTCTRL, false);
        return {};
    }

    // The whole text is checked before the first key is queued, so an untypable character stops
    // all of it rather than leaving a part typed. The count returned is of code points, not bytes
    // or events: 3 code points queue 6 events and report 3.
    quillet::Result<TypedText> type_text(std::string_view utf8) override {
        auto code_points = typable_code_points(utf8);
        if (!code_points) return quillet::fail(std::move(code_points).error());
        if (auto ready = usable(); !ready) return quillet::fail(std::move(ready).error());
        for (char32_t cp : *code_points) {
            const std::uint32_t keysym = keysym_for_typing(cp);
            send_keysym(keysym, true);
            send_keysym(keysym, false);
        }
        return TypedText{code_points->size(), {}};
    }

private:
    // Answers come back through a weak reference, so a source already gone ignores them, and
    // carry the session attempt they belong to, so an answer about an abandoned one is dropped.
    template <class Method>
    ResponseHandler answer_to(Method method) {
        return [weak = std::weak_ptr<PortalKeyboard*>(alive_), attempt = attempt_,
                method](quillet::Result<PortalResponse> r) {
            auto self = weak.lock();
            if (self && (*self)->attempt_ == attempt) ((*self)->*method)(std::move(r));
        };
    }

    // last_loss_ is kept while a new session starts, so the message can tell a first start from a
    // restart after a loss.
    quillet::Result<void> usable() const {
        switch (consent_) {
            case Consent::Given: return {};
            case Consent::Asking:
                return quillet::fail(
                    "the desktop has not yet allowed keys to be sent (answer its remote-desktop "
                    "dialog to let dictation paste)" +
                    (last_loss_.empty() ? std::string() : "; the previous session ended: " + last_loss_));
            case Consent::Refused: break;
        }
        return quillet::fail("the desktop does not allow keys to be sent: " + refusal_);
    }

    void on_created(quillet::Result<PortalResponse> answer) {
        auto session = created_session(answer);
        // A declined or failed creation counts as a loss and is retried; it is not taken as a
        // refusal.
        if (!session) return lose(session.error().chain());
        session_ = std::move(*session);
        // The object is passed as a raw pointer here, so the subscription must end before the
        // object does; forget_session, which the destructor runs, sees to that. The path filter
        // leaves out Closed signals of other sessions.
        closed_ = g_dbus_connection_signal_subscribe(connection_, nullptr, SESSION_INTERFACE, "Closed",
                                                     session_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &PortalKeyboard::on_closed, this, nullptr);
        const std::string token = new_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(DEVICE_KEYBOARD));
        // Older portals are sent neither option. With no token known the option is left out rather
        // than sent empty.
        if (version_ >= FIRST_PERSISTING_VERSION) {
            g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(PERSIST_UNTIL_REVOKED));
            if (!restore_token_.empty())
                g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restore_token_.c_str()));
        }
        call_with_response(connection_, REMOTE_DESKTOP_INTERFACE, "SelectDevices",
                           g_variant_new("(oa{sv})", session_.c_str(), &options), token, PORTAL_CALL_LIMIT,
                           answer_to(&PortalKeyboard::on_selected));
    }

    void on_selected(quillet::Result<PortalResponse> answer) {
        if (!answer) return lose("choosing the keyboard: " + answer.error().chain());
        // Any code but Granted is retried here, Cancelled included; only on_started takes
        // Cancelled as the user's final answer.
        if (answer->code != PortalResponse::Code::Granted)
            return lose("choosing the keyboard was " + describe(answer->code));
        const std::string token = new_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        call_with_response(connection_, REMOTE_DESKTOP_INTERFACE, "Start",
                           g_variant_new("(osa{sv})", session_.c_str(), "", &options), token, CONSENT_LIMIT,
                           answer_to(&PortalKeyboard::on_started));
    }

    void on_started(quillet::Result<PortalResponse> answer) {
        if (answer && answer->code == PortalResponse::Code::Cancelled) {
            // The service ends a session whose start was refused; asking again would show the
            // same dialog after every utterance.
            session_.clear();
            // session_ was emptied first so that forget_session, which refuse runs, makes no Close
            // call for it.
            return refuse("the request to send keys was refused in its remote-desktop dialog");
        }
        if (!answer) return lose("starting the session: " + answer.error().chain());
        if (answer->code != PortalResponse::Code::Granted)
            return lose("starting the session was " + describe(answer->code));
        // A missing entry leaves this at 0 and counts as no keyboard. The value is a bit mask: 3 &
        // 1 is 1 and passes, 2 & 1 is 0 and is refused.
        guint32 devices = 0;
        if (!g_variant_lookup(answer->results.get(), "devices", "u", &devices) || (devices & DEVICE_KEYBOARD) == 0)
            return refuse("the desktop started the session without a keyboard");
        // "&s" borrows the text inside the results, so it is copied into restore_token_ while the
        // answer is alive. An unchanged token is not written again, and a failed save still leaves
        // it usable in memory.
        const gchar* token = nullptr;
        if (g_variant_lookup(answer->results.get(), "restore_token", "&s", &token) && token != nullptr &&
            restore_token_ != token) {
            restore_token_ = token;
            if (token_path_) save_restore_token(*token_path_, restore_token_);
        }
        // Sent directly, since paste would be turned away while consent_ is Asking. Answers to
        // this tap reset restarts_ like those to any other key.
        send_keycode(EVDEV_KEY_LEFTSHIFT, true);
        send_keycode(EVDEV_KEY_LEFTSHIFT, false);
        // The timer owns the Settle and frees it through delete_settle, whether it fires or is
        // removed early.
        settle_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(KEYBOARD_SETTLE.count()),
                                           &PortalKeyboard::on_settled, new Settle{alive_, attempt_}, &delete_settle);
    }

    struct Settle {
        std::weak_ptr<PortalKeyboard*> owner;
        unsigned attempt;
    };

    static void delete_settle(gpointer data) { delete static_cast<Settle*>(data); }

    static gboolean on_settled(gpointer data) {
        const auto* settle = static_cast<Settle*>(data);
        auto self = settle->owner.lock();
        if (!self) return G_SOURCE_REMOVE;
        (*self)->settle_timer_ = 0;
        // If attempt 1 is lost within the 500 ms, open_session makes attempt_ 2 with consent_ at
        // Asking again; comparing attempts keeps the old timer from declaring the new session
        // ready.
        if ((*self)->attempt_ == settle->attempt && (*self)->consent_ == Consent::Asking) {
            (*self)->consent_ = Consent::Given;
            remember_keys_refused(false);
        }
        return G_SOURCE_REMOVE;
    }

    static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer data) {
        auto* self = static_cast<PortalKeyboard*>(data);
        self->session_.clear();  // nothing left to close
        self->lose("the desktop ended the remote-desktop session");
    }

    // The session is gone: a new one is started at once (the desktop may ask the user again,
    // unless it remembered the answer), a bounded number of times in a row.
    void lose(std::string why) {
        // Keeps a late loss from opening a session, and perhaps its dialog, after a refusal.
        if (consent_ == Consent::Refused) return;
        forget_session();
        last_loss_ = std::move(why);
        // With the limit at 3, losses 1 to 3 open a new session and the fourth refuses, reporting
        // 4 times. An answered key or ask_again sets the count back to 0.
        if (++restarts_ > MAX_KEYBOARD_SESSION_RESTARTS) {
            return refuse("the session ended " + std::to_string(restarts_) + " times in a row (last: " + last_loss_ +
                          ")");
        }
        open_session();
    }

    // Raising attempt_ drops answers still on their way, which could otherwise carry the abandoned
    // session further.
    void refuse(std::string why) {
        ++attempt_;
        forget_session();
        consent_ = Consent::Refused;
        refusal_ = std::move(why);
        remember_keys_refused(true);
    }

    // Works with nothing open: a zero closed_ and an empty session_ skip their calls. Close gets
    // no callback, so its outcome goes unnoticed. consent_, restarts_ and last_loss_ are left to
    // the callers.
    void forget_session() {
        if (closed_ != 0) g_dbus_connection_signal_unsubscribe(connection_, closed_);
        closed_ = 0;
        if (!session_.empty()) {
            g_dbus_connection_call(connection_, PORTAL_BUS_NAME, session_.c_str(), SESSION_INTERFACE, "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(PORTAL_CALL_LIMIT.count()),
                                   nullptr, nullptr, nullptr);
        }
        session_.clear();
        keys_.clear();
        // on_sent ignores the answer to a key of the old session, so the flag must be cleared
        // here; otherwise the next session's keys would wait for good.
        in_flight_ = false;
    }

    void send_keycode(int keycode, bool down) { queue("NotifyKeyboardKeycode", keycode, down); }

    void send_keysym(std::uint32_t keysym, bool down) {
        queue("NotifyKeyboardKeysym", static_cast<gint32>(keysym), down);
    }

    struct Key {
        // Points at the string literals in send_keycode and send_keysym, so a waiting key needs no
        // copy of the name.
        const char* method;
        gint32 code;
        bool down;
    };

    // The service handles each call on a thread of its own, so keys sent back to back can reach
    // the desktop in another order: each key goes once the previous one was answered.
    void queue(const char* method, gint32 code, bool down) {
        keys_.push_back({method, code, down});
        // For Ctrl then V on an idle queue, Ctrl leaves at once and V waits until on_sent has
        // Ctrl's answer.
        if (!in_flight_) send_next();
    }

    struct Sent {
        std::weak_ptr<PortalKeyboard*> owner;
        std::string session;  // an answer about an older session does not touch the current one
    };

    void send_next() {
        // Leaving in_flight_ false on an empty queue is what lets the next queue() call start
        // sending again.
        if (keys_.empty() || session_.empty()) return;
        const Key key = keys_.front();
        keys_.pop_front();
        in_flight_ = true;
        // A null builder for a{sv} gives an empty options dictionary, and the last argument is 1
        // for down, 0 for up. on_sent frees the Sent, which carries its own copy of session_
        // because that may change before the answer.
        g_dbus_connection_call(connection_, PORTAL_BUS_NAME, PORTAL_OBJECT_PATH, REMOTE_DESKTOP_INTERFACE, key.method,
                               g_variant_new("(oa{sv}iu)", session_.c_str(), nullptr, key.code, key.down ? 1u : 0u),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(PORTAL_CALL_LIMIT.count()), nullptr,
                               &PortalKeyboard::on_sent, new Sent{alive_, session_});
    }

    // Runs for success, failure and timeout alike, perhaps after the keyboard is gone, so the
    // result is finished through source and freed before the owner is looked at.
    static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        std::string why;
        if (reply != nullptr) {
            g_variant_unref(reply);
        } else {
            why = error != nullptr && error->message != nullptr ? error->message : "unknown error";
            if (error != nullptr) g_error_free(error);
        }
        auto self = sent->owner.lock();
        // A match also means a session is open, since send_next sends nothing while session_ is
        // empty.
        if (!self || (*self)->session_ != sent->session) return;
        (*self)->in_flight_ = false;
        if (reply != nullptr) {
            (*self)->restarts_ = 0;
            (*self)->send_next();
        } else if ((*self)->consent_ != Consent::Refused) {
            (*self)->lose("sending a key failed: " + why);
        }
    }

    GDBusConnection* connection_;
    const std::uint32_t version_;
    std::string session_;
    guint closed_ = 0;
    Consent consent_ = Consent::Asking;
    std::string refusal_;
    std::string last_loss_;
    std::string restore_token_;
    // Kept for the login session, so that a restart of the program is not asked again.
    const std::optional<std::filesystem::path> token_path_ = restore_token_path();
    int restarts_ = 0;
    // Keys waiting for the one in flight; dropped with the session they were meant for.
    std::deque<Key> keys_;
    bool in_flight_ = false;
    guint settle_timer_ = 0;
    unsigned attempt_ = 0;  // which session attempt the answers in flight belong to
    // Owns a pointer to this object, not the object itself: callbacks can tell whether the
    // keyboard still exists without keeping it alive.
    std::shared_ptr<PortalKeyboard*> alive_ = std::make_shared<PortalKeyboard*>(this);
};

}  // namespace

quillet::Result<std::shared_ptr<RemoteDesktopKeyboard>> open_remote_desktop_keyboard() {
    auto connection = open_session_bus();
    if (!connection) return quillet::fail(quillet::Error("no remote-desktop keyboard").caused_by(connection.error()));
    // Asked before the keyboard is built, because the version decides which session options are
    // sent and a failure here means there is nothing to open.
    auto version = portal_interface_version(*connection, REMOTE_DESKTOP_INTERFACE);
    if (!version) {
        // The connection still belongs to this function here; once the keyboard is made, its
        // destructor releases it.
        g_object_unref(*connection);
        return quillet::fail(
            quillet::Error("this desktop's portal offers no remote-desktop keyboard").caused_by(version.error()));
    }
    auto keyboard = std::make_shared<PortalKeyboard>(*connection, *version);
    keyboard->open_session();
    std::shared_ptr<RemoteDesktopKeyboard> opened = std::move(keyboard);
    register_live_keyboard(opened);
    return opened;
}

}  // namespace platform::portal
