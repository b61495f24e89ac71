// A transcript that could neither be typed nor put on the clipboard (a desktop that refused to
// let the program send keys and keeps its clipboard from programs without focus), shown in a
// small window of the program's own so that it is never lost: the text can be selected there,
// and "Copy" puts it on the clipboard, which a window the user has just clicked may always own.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

namespace platform {

inline constexpr const char* TRANSCRIPT_WINDOW_TITLE = "Quillet Voice: transcript to paste";

class TranscriptWindow {
public:
    virtual ~TranscriptWindow() = default;
    // Shows `text` (replacing what was shown) and brings the window up, without taking the focus
    // from where the user is typing.
    virtual quillet::Result<void> show(std::string_view text) = 0;
};

// The window of the desktop session in use, created at the first show. Runs on the thread that
// serves the GLib main context.
quillet::Result<std::shared_ptr<TranscriptWindow>> open_transcript_window();

}  // namespace platform
