// The first-run checklist's decisions, apart from any window: which button sends what, which
// state each row is in, and what each row and the bottom buttons show for it.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/checklist_window.h"

namespace onboarding {

// What a button press asks the wizard's loop to do.
enum class ChecklistEvent {
    AllowMicrophone,
    OpenAccessibilitySettings,
    DownloadModel,
    StartDictating,
    Quit,
    QuitAndReopen,
};
const char* checklist_event_name(ChecklistEvent e);  // "AllowMicrophone", ...

inline constexpr int TAG_MICROPHONE = 1;
inline constexpr int TAG_ACCESSIBILITY = 2;
inline constexpr int TAG_MODEL = 3;
inline constexpr int TAG_START_DICTATING = 10;
inline constexpr int TAG_QUIT = 11;
inline constexpr int TAG_QUIT_AND_REOPEN = 12;

// The event a button's tag stands for; nothing for any other tag.
std::optional<ChecklistEvent> event_for_tag(int tag);
// StartDictating, Quit and QuitAndReopen end the wizard.
bool is_closing(ChecklistEvent e);

enum class RowKind { Microphone, Accessibility, Model };  // also the rows' order on screen
inline constexpr std::array<RowKind, 3> ROW_KINDS = {RowKind::Microphone, RowKind::Accessibility, RowKind::Model};

struct RowTable {
    const char* title;
    const char* description;
    const char* button_title;
    int tag;
};
const RowTable& row_table(RowKind kind);

enum class RowState { NotYet, Waiting, Granted, ReopenNeeded };
const char* row_state_name(RowState s);    // "NotYet", ...
const char* row_state_icon(RowState s);    // "○", "…", "✓", "↻"
const char* row_state_status(RowState s);  // "Not yet granted", ...

inline constexpr const char* WINDOW_TITLE = "Welcome to Quillet Voice";
inline constexpr const char* HEADING = "Hold a key, speak, release.";
inline constexpr const char* SUBHEADING =
    "Your words land wherever you were typing. Two permissions make that possible.";
inline constexpr const char* QUIT_TITLE = "Quit";
inline constexpr const char* START_DICTATING_TITLE = "Start Dictating";
inline constexpr const char* QUIT_AND_REOPEN_TITLE = "Quit & Reopen";
inline constexpr const char* GRANTED_BUTTON_TITLE = "Granted";

// Accessibility trust that has not arrived this long after the settings were opened most likely
// needs a restart of the process.
inline constexpr double REOPEN_AFTER_SECONDS = 12.0;

using Clock = std::chrono::steady_clock;

// What one poll reads from the machine.
struct PollInputs {
    bool microphone_authorized = false;
    bool accessibility_trusted = false;
    bool model_cached = false;
};

// What this run of the wizard remembers about the user's clicks.
struct RunMemory {
    bool microphone_asked = false;
    std::optional<Clock::time_point> settings_opened;  // the last time, if ever
};

RowState microphone_state(bool authorized, bool asked);
RowState accessibility_state(bool trusted, std::optional<Clock::time_point> settings_opened, Clock::time_point now);
RowState model_state(bool cached);

// A model download in flight, as the model row shows it.
struct DownloadShown {
    std::optional<int> percent;  // unknown while the server has not said how long the file is
};
// "Downloading… 42%", or "Downloading…" without a length.
std::string downloading_status(const DownloadShown& d);

// What a row shows in a state: icon, status and its button (title, whether it can be pressed,
// its tag). While the model downloads, its row shows the progress and its button is disabled.
platform::RowLook row_look(RowKind kind, RowState state, const std::optional<DownloadShown>& download = std::nullopt);

// The bottom right button across one run: "Start Dictating" (tag 10), enabled while every row is
// granted, until the first poll that finds accessibility needing a reopen turns it into
// "Quit & Reopen" (tag 12) for the rest of the run.
class BottomRightButton {
public:
    void update(const std::array<RowState, 3>& states);
    const platform::ButtonLook& look() const { return look_; }

private:
    bool reopen_ = false;
    platform::ButtonLook look_{START_DICTATING_TITLE, false, TAG_START_DICTATING};
};

// The window as built, before the first poll.
// A non-empty `accessibility_description` replaces the Accessibility row's text: where the hold
// key or insertion does not go through the X server, the row says what serves each of them.
platform::ChecklistLayout initial_layout(std::string_view accessibility_description = {});

}  // namespace onboarding
