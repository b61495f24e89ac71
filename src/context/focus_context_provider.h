// The focus context provider over a platform reader. `capture` copies the latest snapshot and
// starts one refresh thread; the refresh runs the reads on a reader thread of its own and waits
// for it at most the read timeout, so a stuck application costs a snapshot, never a hang.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "context/context_provider.h"
#include "platform/focus_reader.h"
#include "platform/terminal_ttys.h"

namespace voice_context {

inline constexpr std::chrono::milliseconds DEFAULT_READ_TIMEOUT{300};

// The note of a snapshot that holds the focused element, and the message for no focused element,
// naming the accessibility interface that was asked.
std::string focused_only_note(platform::AccessibilityApi api);
std::string no_focused_element_message(platform::AccessibilityApi api);

// Builds one snapshot from the reader's raw reads (on the calling thread; may block). With `ttys`,
// a terminal's snapshot also says whether one of its ttys waits for a password.
ContextSnapshot real_reader(platform::FocusReader& reader, platform::TerminalTtys* ttys = nullptr);

// Runs real_reader on a new thread and waits for it at most `timeout`: past it the result is
// Unavailable(TimedOut) and the reader thread is left to finish on its own. The result carries
// `seq`.
ContextSnapshot read_snapshot_with(std::shared_ptr<platform::FocusReader> reader, std::chrono::milliseconds timeout,
                                   std::uint64_t seq, std::shared_ptr<platform::TerminalTtys> ttys = nullptr);

class FocusContextProvider final : public ContextProvider {
public:
    // A provider with the 300 ms read timeout.
    explicit FocusContextProvider(std::shared_ptr<platform::FocusReader> reader);
    // Without `ttys` a terminal's password prompts are not looked for.
    static std::unique_ptr<FocusContextProvider> with_timeout(std::shared_ptr<platform::FocusReader> reader,
                                                              std::chrono::milliseconds timeout,
                                                              std::shared_ptr<platform::TerminalTtys> ttys = nullptr);
    // The desktop's provider (X11 and AT-SPI reads, terminals' ttys), with the 300 ms timeout.
    static std::unique_ptr<FocusContextProvider> for_desktop();

    ContextCapture capture() override;

private:
    // Shared with the refresh threads, which may outlive the provider.
    struct Shared {
        std::mutex mu;
        ContextSnapshot latest = initial_snapshot();
        std::atomic<std::uint64_t> refreshes{0};
    };

    FocusContextProvider(std::shared_ptr<platform::FocusReader> reader, std::chrono::milliseconds timeout,
                         std::shared_ptr<platform::TerminalTtys> ttys);

    std::shared_ptr<platform::FocusReader> reader_;
    std::shared_ptr<platform::TerminalTtys> ttys_;
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds timeout_;
};

}  // namespace voice_context
