// Running the corpus's own scoring library (fixtures/voice/wer.ts) on our transcripts. The
// scores are computed there, never here, so that every engine and configuration is measured by
// the same code: we write the inputs and a small runner module into a temporary folder and run
// it under `tsx`, found on the search path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/expected.h"

namespace bench {

// (clip id, normalised transcript), in manifest order.
using Hypotheses = std::vector<std::pair<std::string, std::string>>;

// hypotheses.json: an object from clip id to text, keys in ascending byte order (a later pair
// with the same id wins), two-space pretty layout, no final line feed.
quillet::Expected<std::string, std::string> serialize_hypotheses(const Hypotheses& hypotheses);

// run.mjs, importing the harness at `harness` (backslashes doubled, then quotes escaped).
std::string wer_runner_script(const std::filesystem::path& harness);

// Writes the manifest text, the hypotheses and the runner into a new private (0700) folder under
// the temporary folder, never one that already existed, runs
// `tsx` on them and returns what it printed. The folder is removed afterwards.
quillet::Result<std::string> run_wer_harness(const std::string& manifest_text, const Hypotheses& hypotheses,
                                             const std::filesystem::path& harness, const std::string& engine_name,
                                             const std::string& config_label);

}  // namespace bench
