// The run folders `bench score` leaves in the temporary folder, for tests that check none is left.
#pragma once

#include <filesystem>

namespace bench_score_test {

// tsx keeps its own cache in the temporary folder, so only our run folders are looked for.
inline bool has_run_folder(const std::filesystem::path& tmp) {
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("quillet-voice-bench-score-", 0) == 0) return true;
    }
    return false;
}

}  // namespace bench_score_test
