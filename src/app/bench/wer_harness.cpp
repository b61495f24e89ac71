/*
 * Scores transcripts by delegating to an outside script: the inputs and a generated ES module go
 * into a new private folder, tsx runs the module, and its standard output is returned as text
 * without being parsed. run_wer_harness drives the sequence and turns a failed step into an error
 * that carries its cause. The generated module reads its arguments by position, so its argument
 * list and the one passed to tsx must change together.
 */
#include "app/bench/wer_harness.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include "app/bench/json_text.h"
#include "platform/text_file.h"
#include "base/utf8.h"
#include "platform/private_dir.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace bench {

namespace {

// Round trip through code points, so later code gets what the encoder produces instead of raw
// bytes. It is applied to the harness path and to tsx's output, neither of which is bound to be
// UTF-8.
std::string lossy(const std::string& s) { return quillet::utf8::encode(quillet::utf8::decode(s)); }

// A new folder of our own under the temporary folder: the runner script written there is then
// executed, so a name another local user could guess and plant first (a symlink, a folder with
// their own run.mjs) must never be reused. mkdtemp picks the suffix and refuses existing names.
quillet::Expected<std::filesystem::path, std::string> create_run_folder() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    // On failure the call returns an empty path, which would make the folder name relative to the
    // current folder.
    if (ec) tmp = "/tmp";
    return platform::create_private_dir(tmp, "quillet-voice-bench-score-" + std::to_string(platform::process_id()) + "-");
}

quillet::Result<void> write_into(const std::filesystem::path& path, const std::string& text, const std::string& what) {
    // The message in `what` says which step failed, and the file error becomes its cause.
    if (auto written = platform::replace_file(path, text); !written) return quillet::fail(quillet::Error(what).caused_by(written.error()));
    return {};
}

}  // namespace

quillet::Expected<std::string, std::string> serialize_hypotheses(const Hypotheses& hypotheses) {
    std::map<std::string, std::string> sorted;
    // Assigning through operator[] lets a later duplicate replace an earlier one: (b, x), (a, y),
    // (b, z) ends as a: y, b: z.
    for (const auto& [id, text] : hypotheses) sorted[id] = text;
    // Without this return the code below would put a line break between the braces.
    if (sorted.empty()) return std::string("{}");
    std::string out = "{";
    bool first = true;
    for (const auto& [id, text] : sorted) {
        // The separator goes before each entry, so no comma follows the last one; JSON.parse
        // rejects a trailing comma.
        out += first ? "\n  " : ",\n  ";
        first = false;
        if (!append_json_string(out, id)) return quillet::Unexpected(std::string("a clip id is not valid UTF-8"));
        out += ": ";
        // The id has passed its own check by now, so this message can quote it; the message for a
        // bad id cannot.
        if (!append_json_string(out, text)) {
            return quillet::Unexpected("the transcript of clip " + debug_quoted(id) + " is not valid UTF-8");
        }
    }
    out += "\n}";
    return out;
}

std::string wer_runner_script(const std::filesystem::path& harness) {
    std::string escaped;
    // The path lands inside a double-quoted JavaScript string. One pass over the characters keeps
    // the backslash added before a quote from being doubled itself: a\b"c becomes a\\b\"c. Node
    // takes an import without a leading slash, ./ or ../ for a package name, so a plain relative
    // path does not work here.
    for (const char c : lossy(harness.string())) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else escaped.push_back(c);
    }
    // The two skipped argv entries are the executable and the script. An empty clip list exits
    // with 1, which the caller reports as a failed run. Clips without a transcript lower the
    // "clips scored" count but are still handed to the scoring functions. A microWer of 0.1234
    // prints as 12.3%.
    return "import { readFileSync } from \"node:fs\";\n"
           "import { realClips, corpusWer, hardSliceRecall, formatResultsTable } from \"" + escaped + "\";\n"
           "\n"
           "const [, , manifestPath, hypothesesPath, engineName, configLabel] = process.argv;\n"
           "const manifest = JSON.parse(readFileSync(manifestPath, \"utf8\"));\n"
           "const hypothesesRaw = JSON.parse(readFileSync(hypothesesPath, \"utf8\"));\n"
           "const hypotheses = new Map(Object.entries(hypothesesRaw));\n"
           "\n"
           "const clips = realClips(manifest);\n"
           "if (clips.length === 0) {\n"
           "  console.error(\"no non-placeholder clips in manifest -- nothing to score\");\n"
           "  process.exit(1);\n"
           "}\n"
           "\n"
           "const scored = clips.filter((c) => hypotheses.has(c.id)).length;\n"
           "const { microWer } = corpusWer(clips, hypotheses);\n"
           "const recall = hardSliceRecall(clips, hypotheses);\n"
           "\n"
           "console.log(`clips scored: ${scored}/${clips.length}`);\n"
           "console.log(`corpus micro-WER: ${(microWer * 100).toFixed(1)}%`);\n"
           "console.log(\"\");\n"
           "console.log(formatResultsTable([{ engineName, configLabel, microWer, hardSliceRecall: recall }]));\n";
}

quillet::Result<std::string> run_wer_harness(const std::string& manifest_text, const Hypotheses& hypotheses,
                                             const std::filesystem::path& harness, const std::string& engine_name,
                                             const std::string& config_label) {
    auto created = create_run_folder();
    if (!created) return quillet::fail(quillet::Error("creating temp dir for the wer.ts run").caused_by(created.error()));
    const std::filesystem::path dir = *created;
    std::error_code ec;

    const auto manifest_path = dir / "manifest.json";
    const auto hypotheses_path = dir / "hypotheses.json";
    const auto runner_path = dir / "run.mjs";
    if (auto w = write_into(manifest_path, manifest_text, "writing temp manifest.json"); !w) return quillet::fail(w.error());
    auto hypotheses_text = serialize_hypotheses(hypotheses);
    if (!hypotheses_text) return quillet::fail(quillet::Error("serializing hypotheses").caused_by(hypotheses_text.error()));
    if (auto w = write_into(hypotheses_path, *hypotheses_text, "writing temp hypotheses.json"); !w) return quillet::fail(w.error());
    if (auto w = write_into(runner_path, wer_runner_script(harness), "writing temp runner script"); !w) return quillet::fail(w.error());

    const std::optional<std::filesystem::path> tsx = platform::find_on_path("tsx");
    // Starting value for when tsx is absent and nothing runs; the `!tsx` check returns before this
    // error could be reported.
    quillet::Expected<platform::CapturedRun, platform::SystemError> run =
        quillet::Unexpected(platform::SystemError{ENOENT});
    if (tsx) {
        run = platform::run_captured(*tsx, {runner_path.string(), manifest_path.string(), hypotheses_path.string(),
                                            engine_name, config_label});
    }
    // Removal comes before the result is examined, so a failed run is cleaned up as well; the
    // output is already in memory.
    std::filesystem::remove_all(dir, ec);  // best effort: a leftover temp folder is harmless

    // Has to precede the `!run` check, which would otherwise report the ENOENT above and hide the
    // install hint.
    if (!tsx) {
        return quillet::fail(
            "`tsx` was not found on PATH -- bench score runs the scoring script (fixtures/voice/wer.ts) with it. "
            "Install it with `npm i -g tsx` or make sure it is on PATH, then retry.");
    }
    if (!run) return quillet::fail(quillet::Error("spawning tsx").caused_by(run.error().display()));
    const std::string out = lossy(run->out);
    const std::string err = lossy(run->err);
    if (!run->status.success()) {
        // An exit status of 1 reads Some(1); None means the run ended without an exit code.
        const std::string code = run->status.code ? "Some(" + std::to_string(*run->status.code) + ")" : "None";
        return quillet::fail("wer.ts scoring run failed (tsx exit status " + code + "):\nstdout:\n" + out + "\nstderr:\n" + err);
    }
    // After a successful run, anything on standard error is passed on to the user and kept out of
    // the returned text.
    if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
    return out;
}

}  // namespace bench
