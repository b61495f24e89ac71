/*
 * Works out which onboarding step comes next and keeps the funnel counters in a small key-value
 * text file. load() finds the path and parses the counters, callers change them in memory, and
 * save() merges them into the file's text. The step itself is not stored: live_inputs() asks for
 * permissions and the cached model afresh, and takes just the welcome answer from the counters.
 */
#include "app/onboarding/onboarding_state.h"

#include "base/numbers.h"

#include <vector>

#include "app/onboarding/gate_model.h"
#include "app/settings/key_value_file.h"
#include "base/paths.h"
#include "app/permissions/permission_report.h"
#include "platform/permissions.h"

namespace onboarding {
namespace fs = std::filesystem;
namespace kv = settings::kv;

namespace {

// In OnboardingStep order, because the enum value is the index. These names also form the keys in
// the file, so renaming one orphans the counters users already have.
constexpr const char* FILE_NAMES[STEP_COUNT] = {"welcome", "microphone", "accessibility", "model_download", "ready"};
constexpr const char* DEBUG_NAMES[STEP_COUNT] = {"Welcome", "Microphone", "Accessibility", "ModelDownload", "Ready"};

constexpr std::string_view HEADER =
    "# quillet-voice onboarding funnel counters -- local only, no telemetry backend.\n"
    "# Safe to inspect (`cat`) or reset (delete this file) at any time.\n"
    "\n";

// "{step}.reached", "{step}.completed", step by step: key i is step i/2, completed when i is odd.
const std::vector<std::string>& keys() {
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        for (const char* step : FILE_NAMES) {
            v.push_back(std::string(step) + ".reached");
            v.push_back(std::string(step) + ".completed");
        }
        return v;
    }();
    return k;
}

// Key 7, for example, is "model_download.completed": 7 / 2 gives step 3, and the odd remainder
// picks completed.
uint32_t& counter(Steps& steps, std::size_t key) {
    return key % 2 == 0 ? steps[key / 2].reached : steps[key / 2].completed;
}

}  // namespace

const char* step_file_name(OnboardingStep s) { return FILE_NAMES[static_cast<std::size_t>(s)]; }
const char* step_debug_name(OnboardingStep s) { return DEBUG_NAMES[static_cast<std::size_t>(s)]; }

std::optional<fs::path> onboarding_path() {
    if (auto o = quillet::paths::env_override("QUILLET_VOICE_ONBOARDING_PATH")) return *o;
    if (auto dir = quillet::paths::config_dir()) return *dir / "onboarding.txt";
    return std::nullopt;
}

Steps parse_counters(std::string_view text) {
    Steps steps{};
    const auto& k = keys();
    for (std::string_view line : kv::split_lines(text)) {
        kv::ParsedLine p = kv::parse_line(line);
        if (p.kind != kv::LineKind::Pair) continue;
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (p.key != k[i]) continue;
            // A value that does not parse leaves the counter as it was, zero or the value of an
            // earlier line. If a key occurs twice, the last valid line wins.
            if (auto v = quillet::parse_u32_decimal(p.value)) counter(steps, i) = *v;
        }
    }
    return steps;
}

std::string render_counters(std::string_view present, const Steps& steps) {
    // counter() needs a mutable reference, hence the copy of the const argument.
    Steps copy = steps;
    return kv::rewrite_in_place(present, keys(), [&](std::size_t i) { return std::to_string(counter(copy, i)); },
                                HEADER);
}

quillet::Expected<OnboardingState, OnboardingError> OnboardingState::load() {
    auto path = onboarding_path();
    if (!path) return quillet::Unexpected(OnboardingError::NoPath);
    auto text = kv::read_text_file(*path);
    if (!text) return quillet::Unexpected(OnboardingError::Io);
    OnboardingState state;
    state.path = *path;
    // A read that succeeds but yields no text is not an error: the state loads with all counters
    // at zero.
    if (*text) state.steps = parse_counters(**text);
    return state;
}

quillet::Expected<void, std::string> OnboardingState::save() const {
    // Reads the file again instead of reusing what load() saw, so other lines edited in the
    // meantime are kept.
    auto present = kv::read_text_file(path);
    std::string old = (present && *present) ? std::move(**present) : std::string();
    return kv::write_text_file(path, render_counters(old, steps));
}

LiveInputs live_inputs(const Steps& steps) {
    // Filled by position, so the order must match the fields of LiveInputs; all four are bool and
    // a swap would compile.
    return {
        steps[static_cast<std::size_t>(OnboardingStep::Welcome)].completed > 0,
        platform::microphone_permission_status() == platform::MicPermission::Authorized,
        permissions::desktop_ready_for_saved_settings(),
        model_is_cached(),
    };
}

// The order of the checks is the order of the steps: with the welcome done, the microphone granted
// and both others missing, the answer is Accessibility. A permission withdrawn later brings its
// step back.
OnboardingStep current_step(const LiveInputs& in) {
    if (!in.welcome_done) return OnboardingStep::Welcome;
    if (!in.microphone_granted) return OnboardingStep::Microphone;
    if (!in.accessibility_trusted) return OnboardingStep::Accessibility;
    if (!in.model_cached) return OnboardingStep::ModelDownload;
    return OnboardingStep::Ready;
}

}  // namespace onboarding
