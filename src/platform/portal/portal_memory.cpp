/*
 * Keeps the portals' answers as two small files in the runtime folder, where other processes can
 * read them, and the live keyboard as a weak pointer within this process. Saving is best effort: a
 * failed write is not reported, and without a runtime folder nothing is kept and reading finds
 * nothing.
 */
#include "platform/portal/portal_memory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/paths.h"
#include "platform/text_file.h"

namespace platform::portal {

namespace {

constexpr const char* REFUSED_FILE = "remote-desktop-refused";
constexpr const char* TRIGGER_FILE = "push-to-talk-trigger";
// A desktop's description of a key combination is short; anything longer is not one.
constexpr std::size_t MAX_TRIGGER_BYTES = 256;

std::optional<std::filesystem::path> file(const char* name) {
    auto dir = quillet::paths::runtime_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

void write(const char* name, const std::string& text) {
    auto path = file(name);
    if (!path) return;
    // Only the last folder level is created, private to the user; one that already exists is fine.
    if (::mkdir(path->parent_path().c_str(), 0700) != 0 && errno != EEXIST) return;
    (void)replace_file(*path, text, FileAccess::Private);
}

void forget(const char* name) {
    std::error_code ec;
    if (auto path = file(name)) std::filesystem::remove(*path, ec);
}

std::mutex live_mutex;
// Weak, so registering a keyboard does not keep it alive.
std::weak_ptr<RemoteDesktopKeyboard> live;

}  // namespace

void remember_keys_refused(bool refused) {
    if (refused) {
        write(REFUSED_FILE, "refused");
    } else {
        forget(REFUSED_FILE);
    }
}

bool keys_refused_remembered() {
    std::error_code ec;
    auto path = file(REFUSED_FILE);
    return path && std::filesystem::exists(*path, ec);
}

void remember_shortcut_trigger(const std::string& trigger) {
    std::string kept = trigger.substr(0, MAX_TRIGGER_BYTES);
    // One line of printable text: it is shown in a label.
    std::replace_if(kept.begin(), kept.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    // An empty file would read back as no shortcut bound, so a binding without a description gets
    // a placeholder.
    write(TRIGGER_FILE, kept.empty() ? "(keys chosen in the desktop's settings)" : kept);
}

std::string remembered_shortcut_trigger() {
    auto path = file(TRIGGER_FILE);
    std::error_code ec;
    // For a missing file file_size sets ec and returns the largest possible value, so it is
    // rejected here like a file that is too long.
    if (!path || std::filesystem::file_size(*path, ec) > MAX_TRIGGER_BYTES || ec) return {};
    auto text = read_file(*path);
    return text ? *text : std::string();
}

void register_live_keyboard(const std::shared_ptr<RemoteDesktopKeyboard>& keyboard) {
    std::lock_guard lock(live_mutex);
    live = keyboard;
}

std::shared_ptr<RemoteDesktopKeyboard> live_keyboard() {
    std::lock_guard lock(live_mutex);
    return live.lock();
}

}  // namespace platform::portal
