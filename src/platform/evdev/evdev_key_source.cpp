// Each keyboard's device file and an inotify watch on the folder are GLib sources on the default
// main context, the one the dictation loop runs in slices. Every read has a fixed buffer and each
// dispatch a fixed number of reads, so a flood of events cannot hold the main loop.
#include "platform/evdev/evdev_key_source.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/evdev/evdev_decoder.h"

namespace platform {
namespace {

// With READS_PER_DISPATCH this caps one keyboard dispatch at 64 * 8 = 512 records.
constexpr std::size_t EVENTS_PER_READ = 64;
constexpr int READS_PER_DISPATCH = 8;
constexpr std::size_t MAX_KEYBOARDS = 64;
// One bit for each code from 0 to KEY_MAX inclusive, hence the extra byte.
constexpr std::size_t KEY_BITS_BYTES = KEY_MAX / 8 + 1;

std::string permission_message(const std::filesystem::path& dir) {
    return "cannot read the keyboards under " + dir.string() +
           ": permission denied. Reading them needs membership of the `input` group (sudo usermod -aG input "
           "$USER, then log out and in again); be aware that the group lets every program you run read every key "
           "you type, passwords included. Without it, use --hold-key-source ptt and a key binding of your desktop";
}

quillet::Unexpected<KeySourceError> failure(std::string message) {
    return quillet::Unexpected(KeySourceError{KeySourceError::Kind::TapCreation, std::move(message)});
}

// False for an empty name too, which is what read_folder passes for a record that carries none.
bool is_event_device(const std::string& name) { return name.rfind("event", 0) == 0; }

// Code 100 (KEY_RIGHTALT) is bit 4 of byte 12.
bool bit_set(const std::array<unsigned char, KEY_BITS_BYTES>& bits, unsigned code) {
    return (bits[code / 8] >> (code % 8)) & 1;
}

// The keys `fd` has down now, as evdev codes; empty when the device cannot say.
std::vector<uint16_t> keys_down(int fd) {
    std::array<unsigned char, KEY_BITS_BYTES> bits{};
    std::vector<uint16_t> out;
    if (::ioctl(fd, EVIOCGKEY(bits.size()), bits.data()) < 0) return out;
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if (bit_set(bits, code) && evdev_modifier_code(static_cast<uint16_t>(code)) != 0)
            out.push_back(static_cast<uint16_t>(code));
    return out;
}

// A keyboard, for this purpose, is a device that reports at least one modifier key.
bool is_keyboard(int fd) {
    std::array<unsigned char, KEY_BITS_BYTES> bits{};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, bits.size()), bits.data()) < 0) return false;
    // Shift alone does not qualify a device, though the decoder tracks Shift on a keyboard that is
    // open.
    for (uint16_t code : {KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTMETA, KEY_RIGHTMETA})
        if (bit_set(bits, code)) return true;
    return false;
}

class EvdevKeySource;

// Lives on the heap because its GLib source holds a raw pointer to it; the source must be gone
// before the struct is freed.
struct Keyboard {
    EvdevKeySource* owner;
    std::string name;
    int id;
    int fd;
    guint watch;
};

// Owns the device files, the inotify descriptor and their GLib sources, and runs all keyboards
// through one decoder into one sink. The callbacks use this state without a lock, so start, rearm
// and destruction belong on the thread that runs the default main context.
class EvdevKeySource : public RawKeySource {
public:
    explicit EvdevKeySource(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~EvdevKeySource() override { close_all(); }

    quillet::Expected<void, KeySourceError> start(RawKeySink sink) override {
        // Stored before anything is opened, since the callbacks deliver to it; rearm() reuses it.
        sink_ = std::move(sink);
        return open_all();
    }
    quillet::Expected<void, KeySourceError> rearm() override { return open_all(); }
    // No evdev code maps to KEY_FUNCTION in evdev_modifier_code, so a hold on that key could not
    // be noticed here.
    bool sees_keycode(int64_t keycode) const override { return keycode != KEY_FUNCTION; }
    std::string name() const override { return "the keyboards under " + dir_.string(); }

    gboolean read_keyboard(Keyboard& k);
    gboolean read_folder();

private:
    enum class Opened { Keyboard, NotKeyboard, Denied, Failed };
    quillet::Expected<void, KeySourceError> open_all();
    Opened open_keyboard(const std::string& name);
    void forget(const std::string& name);
    void close_all();

    std::filesystem::path dir_;
    RawKeySink sink_;
    EvdevDecoder decoder_;
    // Keyed by file name, which is how inotify reports a device.
    std::map<std::string, std::unique_ptr<Keyboard>> keyboards_;
    // Not reset by close_all. File descriptors get reused by the system, so they would not do as
    // the decoder's device ids.
    int next_id_ = 0;
    int inotify_fd_ = -1;
    guint inotify_watch_ = 0;
};

gboolean on_keyboard(gint, GIOCondition, gpointer data) {
    auto* k = static_cast<Keyboard*>(data);
    return k->owner->read_keyboard(*k);
}

gboolean on_folder(gint, GIOCondition, gpointer self) { return static_cast<EvdevKeySource*>(self)->read_folder(); }

quillet::Expected<void, KeySourceError> EvdevKeySource::open_all() {
    // Makes rearm() a full restart: old descriptors, sources and held keys go before the new scan.
    close_all();
    GMainContext* ctx = g_main_context_default();
    // Acquiring fails when another thread owns the default context. It is only a test, so the
    // context is released again at once.
    if (!g_main_context_acquire(ctx))
        return quillet::Unexpected(KeySourceError{KeySourceError::Kind::NoMainLoop, "no main loop on the current thread"});
    g_main_context_release(ctx);

    // Watched before the scan, so a keyboard plugged in meanwhile is not missed.
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0 || ::inotify_add_watch(inotify_fd_, dir_.c_str(),
                                               IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        // Saved first, because the close() inside close_all may overwrite errno.
        const int err = errno;
        close_all();
        if (err == ENOENT)
            return failure("there is no " + dir_.string() + " on this machine, so no keyboard can be read directly");
        if (err == EACCES) return failure(permission_message(dir_));
        return failure("cannot watch " + dir_.string() + " for keyboards: " + std::strerror(err));
    }
    inotify_watch_ = g_unix_fd_add(inotify_fd_, G_IO_IN, on_folder, this);

    std::error_code ec;
    int denied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        if (!is_event_device(name)) continue;
        if (open_keyboard(name) == Opened::Denied) ++denied;
    }
    // One open keyboard is enough; devices that were denied matter only when none could be opened.
    if (!keyboards_.empty()) return {};
    // Drops the folder watch as well, so after a failure a newly plugged keyboard goes unnoticed
    // until the next start() or rearm().
    close_all();
    if (denied > 0) return failure(permission_message(dir_));
    return failure("no keyboard found under " + dir_.string());
}

EvdevKeySource::Opened EvdevKeySource::open_keyboard(const std::string& name) {
    // The scan and the watch can both name a device, and creation is often followed by IN_ATTRIB;
    // an open keyboard is left as it is.
    if (keyboards_.contains(name)) return Opened::Keyboard;
    if (keyboards_.size() >= MAX_KEYBOARDS) return Opened::Failed;
    const std::string path = (dir_ / name).string();
    // Read-only and never grabbed: the desktop keeps receiving every key.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return (errno == EACCES || errno == EPERM) ? Opened::Denied : Opened::Failed;
    if (!is_keyboard(fd)) {
        ::close(fd);
        return Opened::NotKeyboard;
    }
    auto k = std::make_unique<Keyboard>(Keyboard{this, name, next_id_++, fd, 0});
    // Seeded before the source exists, so a modifier already held is counted as down before its
    // release can arrive.
    decoder_.seed(k->id, keys_down(fd));
    // G_IO_HUP and G_IO_ERR wake read_keyboard for an unplugged device too, where the failing read
    // removes it. The pointer stays valid through the move below, which transfers ownership but
    // not the struct.
    k->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_keyboard, k.get());
    keyboards_[name] = std::move(k);
    return Opened::Keyboard;
}

gboolean EvdevKeySource::read_keyboard(Keyboard& k) {
    std::array<input_event, EVENTS_PER_READ> events{};
    for (int n = 0; n < READS_PER_DISPATCH; ++n) {
        ssize_t got = ::read(k.fd, events.data(), sizeof(events));
        // EAGAIN means the queue is drained; after EINTR the next dispatch tries again.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (got <= 0) {
            // ENODEV: unplugged. The hold it was part of ends with it.
            const std::string name = k.name;
            decoder_.remove(k.id, sink_);
            ::close(k.fd);
            keyboards_.erase(name);  // frees `k`; its source goes with the return below
            // Ends the source from within its own dispatch, so no g_source_remove is needed here
            // as it is in forget().
            return G_SOURCE_REMOVE;
        }
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            EvdevRecord r{events[i].type, events[i].code, events[i].value};
            // The state read here may be newer than records still in this batch. Those that repeat
            // it change nothing, as the decoder ignores a modifier already down or already up.
            if (decoder_.feed(k.id, r, sink_)) decoder_.resync(k.id, keys_down(k.fd), sink_);
        }
        // A batch that is not full means the queue was emptied, which saves one more read.
        if (count < events.size()) return G_SOURCE_CONTINUE;
    }
    // The read budget is spent. Records still queued keep the descriptor readable, so the source
    // fires again after others had their turn.
    return G_SOURCE_CONTINUE;
}

gboolean EvdevKeySource::read_folder() {
    // Aligned because the records are read in place through an inotify_event pointer.
    alignas(inotify_event) std::array<char, 4096> buf{};
    for (int n = 0; n < READS_PER_DISPATCH; ++n) {
        ssize_t got = ::read(inotify_fd_, buf.data(), buf.size());
        if (got <= 0) return G_SOURCE_CONTINUE;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf.data() + at);
            // Records vary in size: a 16-byte header with `len` 16 moves `at` by 32. It advances
            // before the `continue` below, which would otherwise loop on the same record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            // The name is padded with NULs up to `len`, so it is read as a C string.
            const std::string name = ev->len > 0 ? std::string(ev->name) : std::string();
            if (!is_event_device(name)) continue;
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                forget(name);
            } else {
                // Created devices get their permissions a moment later (IN_ATTRIB): try again then.
                (void)open_keyboard(name);
            }
        }
    }
    return G_SOURCE_CONTINUE;
}

void EvdevKeySource::forget(const std::string& name) {
    auto it = keyboards_.find(name);
    // Normal when read_keyboard met the unplugging first and has already dropped the entry.
    if (it == keyboards_.end()) return;
    decoder_.remove(it->second->id, sink_);
    // The source goes before its descriptor is closed and its Keyboard freed, so GLib neither
    // polls a closed descriptor nor calls back with a dangling pointer.
    g_source_remove(it->second->watch);
    ::close(it->second->fd);
    keyboards_.erase(it);
}

void EvdevKeySource::close_all() {
    for (auto& [name, k] : keyboards_) {
        g_source_remove(k->watch);
        ::close(k->fd);
    }
    keyboards_.clear();
    // Held keys are forgotten without telling the sink: no cancel and no key-up is sent, unlike in
    // forget().
    decoder_ = EvdevDecoder{};
    if (inotify_watch_) g_source_remove(inotify_watch_);
    // This and the -1 below make a repeated call harmless; open_all can call it twice and the
    // destructor calls it again.
    inotify_watch_ = 0;
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    inotify_fd_ = -1;
}

}  // namespace

// Applies the same name and modifier tests as open_all, but attaches no sources and stops at the
// first readable keyboard.
DesktopAccess probe_evdev_keyboards(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            return {false, "there is no " + dir.string() + " on this machine, so no keyboard can be read directly"};
        if (ec == std::errc::permission_denied) return {false, permission_message(dir)};
        return {false, "cannot list " + dir.string() + ": " + ec.message()};
    }
    int denied = 0;
    std::size_t seen = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!is_event_device(name)) continue;
        // Looks at no more than 64 * 4 = 256 event devices, counting those that are denied or not
        // keyboards.
        if (++seen > MAX_KEYBOARDS * 4) break;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) ++denied;
            continue;
        }
        const bool keyboard = is_keyboard(fd);
        ::close(fd);
        if (keyboard) return {true, {}};
    }
    // A denied device cannot be tested for modifier keys, so lack of permission is reported ahead
    // of "no keyboard found".
    if (denied > 0) return {false, permission_message(dir)};
    return {false, "no keyboard found under " + dir.string()};
}

// Opens nothing yet; devices are first touched in start().
std::unique_ptr<RawKeySource> make_evdev_key_source(std::filesystem::path dir) {
    return std::make_unique<EvdevKeySource>(std::move(dir));
}

}  // namespace platform
