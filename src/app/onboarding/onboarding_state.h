// Which of the four things live dictation needs is still missing (the onboarding step), and the
// wizard's local funnel counters in onboarding.txt. The file never leaves the machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace onboarding {

enum class OnboardingStep { Welcome, Microphone, Accessibility, ModelDownload, Ready };
inline constexpr std::size_t STEP_COUNT = 5;

const char* step_file_name(OnboardingStep s);  // "welcome", ..., "model_download", "ready"
const char* step_debug_name(OnboardingStep s);  // "Welcome", ..., "ModelDownload", "Ready"

struct StepCounts {
    uint32_t reached = 0;
    uint32_t completed = 0;
    bool operator==(const StepCounts&) const = default;
};
using Steps = std::array<StepCounts, STEP_COUNT>;  // in step order

// Callers treat every failure alike (not ready; skip writing back), so it carries no text.
enum class OnboardingError { NoPath, Io };

struct OnboardingState {
    std::filesystem::path path;  // loaded from here, written back here
    Steps steps{};

    StepCounts& counts(OnboardingStep s) { return steps[static_cast<std::size_t>(s)]; }
    const StepCounts& counts(OnboardingStep s) const { return steps[static_cast<std::size_t>(s)]; }

    static quillet::Expected<OnboardingState, OnboardingError> load();

    // Rewrites the file in place (comments, unknown lines and order kept), atomically. The wizard's
    // outcome never depends on its counters reaching the disk, but a failure is still given back
    // so that the caller can say that progress was not kept.
    [[nodiscard]] quillet::Expected<void, std::string> save() const;
};

// $QUILLET_VOICE_ONBOARDING_PATH when set, valid UTF-8 and not empty; otherwise onboarding.txt in
// the configuration folder; nullopt when neither a home folder nor XDG_CONFIG_HOME is known.
std::optional<std::filesystem::path> onboarding_path();

// The counters found in a file's text; bad lines are ignored silently.
Steps parse_counters(std::string_view text);
// The new file content given the present one.
std::string render_counters(std::string_view present, const Steps& steps);

// The four live answers the step is computed from, in this order.
struct LiveInputs {
    bool welcome_done = false;
    bool microphone_granted = false;
    bool accessibility_trusted = false;
    bool model_cached = false;
};

// Asks the operating system and the model cache now; never prompts, never fails.
LiveInputs live_inputs(const Steps& steps);

// The first step that is not done.
OnboardingStep current_step(const LiveInputs& in);

}  // namespace onboarding
