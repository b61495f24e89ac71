/*
 * Turns what was read from the machine and remembered about clicks into what the checklist window
 * shows, without touching a window itself. The three state functions map inputs to a RowState,
 * row_look turns that state and an optional download into icon, status and button, and
 * BottomRightButton folds the three states into the closing button. Pressed buttons come back as
 * integer tags, which event_for_tag translates into events. Apart from BottomRightButton, which
 * remembers across updates that a reopen was needed, the functions here depend on their arguments
 * and constant tables alone.
 */
#include "app/onboarding/checklist.h"

namespace onboarding {
namespace {

// The descriptions speak of the Linux desktop: there is no microphone prompt (a microphone that
// opens is usable), and the desktop access the hold key needs comes with an X11 session.
const std::array<RowTable, 3> ROWS = {{
    {"Microphone", "So Quillet Voice can hear you. Linux won't ask — just connect one.", "Allow…", TAG_MICROPHONE},
    {"Accessibility",
     "To notice the hold key and paste for you. This one can only be switched on by choosing an X11 session.",
     "Open Settings…", TAG_ACCESSIBILITY},
    {"Speech model", "About 150 MB, downloaded once. Everything runs on this computer afterwards.", "Download",
     TAG_MODEL},
}};

}  // namespace

const char* checklist_event_name(ChecklistEvent e) {
    switch (e) {
        case ChecklistEvent::AllowMicrophone: return "AllowMicrophone";
        case ChecklistEvent::OpenAccessibilitySettings: return "OpenAccessibilitySettings";
        case ChecklistEvent::DownloadModel: return "DownloadModel";
        case ChecklistEvent::StartDictating: return "StartDictating";
        case ChecklistEvent::Quit: return "Quit";
        case ChecklistEvent::QuitAndReopen: return "QuitAndReopen";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point here when one is added.
    return "?";
}

std::optional<ChecklistEvent> event_for_tag(int tag) {
    switch (tag) {
        case TAG_MICROPHONE: return ChecklistEvent::AllowMicrophone;
        case TAG_ACCESSIBILITY: return ChecklistEvent::OpenAccessibilitySettings;
        case TAG_MODEL: return ChecklistEvent::DownloadModel;
        case TAG_START_DICTATING: return ChecklistEvent::StartDictating;
        case TAG_QUIT: return ChecklistEvent::Quit;
        case TAG_QUIT_AND_REOPEN: return ChecklistEvent::QuitAndReopen;
        default: return std::nullopt;
    }
}

bool is_closing(ChecklistEvent e) {
    return e == ChecklistEvent::StartDictating || e == ChecklistEvent::Quit || e == ChecklistEvent::QuitAndReopen;
}

// Indexes by the enum's numeric value, so ROWS must stay in RowKind order: Model is 2 and takes
// the third entry. There is no bounds check.
const RowTable& row_table(RowKind kind) { return ROWS[static_cast<std::size_t>(kind)]; }

const char* row_state_name(RowState s) {
    switch (s) {
        case RowState::NotYet: return "NotYet";
        case RowState::Waiting: return "Waiting";
        case RowState::Granted: return "Granted";
        case RowState::ReopenNeeded: return "ReopenNeeded";
    }
    return "?";
}

const char* row_state_icon(RowState s) {
    switch (s) {
        case RowState::NotYet: return "○";
        case RowState::Waiting: return "…";
        case RowState::Granted: return "✓";
        case RowState::ReopenNeeded: return "↻";
    }
    return "?";
}

const char* row_state_status(RowState s) {
    switch (s) {
        case RowState::NotYet: return "Not yet granted";
        case RowState::Waiting: return "Waiting for you in the desktop's settings…";
        case RowState::Granted: return "Granted";
        case RowState::ReopenNeeded: return "Switched on — reopen Quillet Voice to pick it up";
    }
    return "?";
}

// Authorization wins over the click memory: a microphone that is already usable shows Granted
// without having been asked for, and one that stops being usable after a click falls back to
// Waiting, not NotYet.
RowState microphone_state(bool authorized, bool asked) {
    if (authorized) return RowState::Granted;
    return asked ? RowState::Waiting : RowState::NotYet;
}

RowState accessibility_state(bool trusted, std::optional<Clock::time_point> settings_opened, Clock::time_point now) {
    if (trusted) return RowState::Granted;
    if (!settings_opened) return RowState::NotYet;
    // Counted from the latest opening, so opening the settings again restarts the wait. The
    // comparison is strict: at exactly 12.0 seconds the row is still Waiting, at 12.1 it becomes
    // ReopenNeeded.
    const double waited = std::chrono::duration<double>(now - *settings_opened).count();
    return waited > REOPEN_AFTER_SECONDS ? RowState::ReopenNeeded : RowState::Waiting;
}

RowState model_state(bool cached) { return cached ? RowState::Granted : RowState::NotYet; }

std::string downloading_status(const DownloadShown& d) {
    std::string s = "Downloading…";
    // An absent percent is not the same as zero: a known 0 still prints "Downloading… 0%".
    if (d.percent) s += " " + std::to_string(*d.percent) + "%";
    return s;
}

platform::RowLook row_look(RowKind kind, RowState state, const std::optional<DownloadShown>& download) {
    const RowTable& row = row_table(kind);
    // Starts from the look shared by the states, with the row's own button enabled; the switch and
    // the download check below override parts of it.
    platform::RowLook look{row_state_icon(state), row_state_status(state), {row.button_title, true, row.tag}};
    switch (state) {
        case RowState::Granted: look.button = {GRANTED_BUTTON_TITLE, false, row.tag}; break;
        // The row's own button keeps its tag: pressing it opens the settings again.
        case RowState::ReopenNeeded: look.button.title = QUIT_AND_REOPEN_TITLE; break;
        case RowState::NotYet:
        case RowState::Waiting: break;
    }
    // Granted wins over a download in flight, so a model already reported as cached keeps its
    // check mark. Otherwise the progress replaces icon and status, and the button keeps its title
    // but cannot be pressed.
    if (download && state != RowState::Granted) {
        look.icon = row_state_icon(RowState::Waiting);
        look.status = downloading_status(*download);
        look.button.enabled = false;
    }
    return look;
}

// Expects the states in RowKind order. With Granted, Granted, NotYet the button is disabled; with
// NotYet, ReopenNeeded, NotYet it is enabled and sends tag 12, since a restart is useful before
// the other rows are done.
void BottomRightButton::update(const std::array<RowState, 3>& states) {
    bool all_granted = true;
    for (RowState s : states) all_granted = all_granted && s == RowState::Granted;
    look_.enabled = all_granted;
    if (states[static_cast<std::size_t>(RowKind::Accessibility)] == RowState::ReopenNeeded) {
        reopen_ = true;
        look_.enabled = true;
    }
    // Tested through the member and not the current state, so title and tag stay switched after
    // the row leaves ReopenNeeded, for instance when the settings are opened again or trust
    // arrives.
    if (reopen_) {
        look_.title = QUIT_AND_REOPEN_TITLE;
        look_.tag = TAG_QUIT_AND_REOPEN;
    }
}

platform::ChecklistLayout initial_layout(std::string_view accessibility_description) {
    platform::ChecklistLayout layout;
    layout.window_title = WINDOW_TITLE;
    layout.heading = HEADING;
    layout.subheading = SUBHEADING;
    for (RowKind kind : ROW_KINDS) {
        const auto i = static_cast<std::size_t>(kind);
        layout.rows[i] = {row_table(kind).title, row_table(kind).description};
        // Each row starts as NotYet even if its permission is already there; the first poll
        // corrects it.
        layout.initial_rows[i] = row_look(kind, RowState::NotYet);
        if (kind == RowKind::Accessibility && !accessibility_description.empty())
            layout.rows[i].description = accessibility_description;
    }
    layout.quit = {QUIT_TITLE, true, TAG_QUIT};
    layout.bottom_right = {START_DICTATING_TITLE, false, TAG_START_DICTATING};
    return layout;
}

}  // namespace onboarding
