// The focus context provider over a platform reader and, where the desktop offers them, its focus
// change events. Events keep a tracked focus up to date on the main loop, so insertion usually
// knows the focus without reading; when they do not cover the present focus, a timed read does:
// the read runs on a reader thread of its own and is waited for at most the read timeout, so a
// stuck application costs an answer of "unknown", never a hang. At most one reader runs at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/context_provider.h"
#include "context/focus_tracker.h"
#include "context/snapshot_parts.h"
#include "platform/focus_events.h"
#include "platform/focus_reader.h"
#include "platform/terminal_ttys.h"

namespace voice_context {

inline constexpr std::chrono::milliseconds DEFAULT_READ_TIMEOUT{300};

// Builds one snapshot from the reader's raw reads (on the calling thread; may block). With `ttys`,
// a terminal's snapshot also says whether one of its ttys waits for a password.
ContextSnapshot real_reader(platform::FocusReader& reader, platform::TerminalTtys* ttys = nullptr);

class FocusContextProvider final : public ContextProvider {
public:
    // A provider with the 300 ms read timeout, reading every time (no events followed).
    explicit FocusContextProvider(std::shared_ptr<platform::FocusReader> reader);
    // Without `ttys` a terminal's password prompts are not looked for.
    static std::unique_ptr<FocusContextProvider> with_timeout(std::shared_ptr<platform::FocusReader> reader,
                                                              std::chrono::milliseconds timeout,
                                                              std::shared_ptr<platform::TerminalTtys> ttys = nullptr);
    // The desktop's provider (X11 and AT-SPI, terminals' ttys), following the desktop's focus events on the
    // calling thread's main loop. Create and destroy it on that thread.
    static std::unique_ptr<FocusContextProvider> for_desktop();

    // Follows `events` from now on, delivered on the calling thread's main loop; they are
    // stopped when the provider is destroyed.
    void follow(std::unique_ptr<platform::FocusEvents> events);

    ContextCapture capture() override;
    FocusNow focus_now() override;

private:
    // One read: its number, and the channels of everyone waiting for it.
    struct Read {
        std::uint64_t seq = 0;
        std::vector<std::shared_ptr<quillet::Channel<ContextSnapshot>>> waiting;
    };
    // Shared with the read threads, which may outlive the provider.
    struct Shared {
        std::mutex mu;
        FocusTracker tracker;
        std::shared_ptr<Read> read;   // the read being waited for, if any
        bool reader_running = false;  // a reader thread has not returned yet (maybe abandoned)
        std::uint64_t abandoned_seq = 0;
    };

    FocusContextProvider(std::shared_ptr<platform::FocusReader> reader, std::chrono::milliseconds timeout,
                         std::shared_ptr<platform::TerminalTtys> ttys);

    // A terminal's password prompt is asked of its ttys at the moment of the answer: no focus
    // event announces one.
    ContextSnapshot with_terminal_prompt(ContextSnapshot s) const;

    // A channel on which the fresh snapshot of a read arrives: the read in progress, or a new one.
    // While an abandoned reader is still stuck no other starts; the answer is then "timed out" at
    // once. Called with the lock held.
    std::shared_ptr<quillet::Channel<ContextSnapshot>> join_or_start_read();

    std::shared_ptr<platform::FocusReader> reader_;
    std::shared_ptr<platform::TerminalTtys> ttys_;
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<platform::FocusEvents> events_;
};

}  // namespace voice_context
