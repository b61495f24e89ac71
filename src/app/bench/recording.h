// The decisions of a `bench record` session, apart from the terminal and the microphone:
// which prompts to offer, what a reply means, what an accepted take's clip looks like and the
// progress report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bench/manifest.h"
#include "app/bench/prompts.h"

namespace bench {

// The prompts passing every filter given, in file order. The filters combine: --only together
// with --kind or --tag selects its prompt only if that prompt passes them too.
std::vector<Prompt> select_prompts(const std::vector<Prompt>& prompts, std::optional<PromptKind> kind,
                                   const std::optional<std::string>& tag, const std::optional<std::string>& only);

// "{id}.wav", the name of a prompt's take inside the audio folder. The id is refused when it
// could name a file anywhere else ("../escape", "/etc/x", "sub/p1": any "/") or when the system
// would silently cut the name short (a NUL); the message names the prompt.
quillet::Expected<std::string, std::string> take_file_name(const std::string& id);

// "quit", "q" or "Q" (the reply already trimmed); "Quit" and "QUIT" are ordinary replies.
bool is_quit_word(std::string_view reply);

// The clip notes of a take of `prompt`: the kind (for non-dictation prompts), the recording
// direction and the prompt's own notes, joined by " | "; nothing when none applies.
std::optional<std::string> clip_notes(const Prompt& prompt);

// The clip of an accepted take. The accent goes only to prompts tagged "accented-en".
Clip clip_for_take(const Prompt& prompt, std::string audio_path, double duration_s,
                   const std::optional<std::string>& speaker_accent);

// Drops every clip with the same id (placeholder or not) and appends `clip` at the end.
void replace_clip(Manifest& manifest, Clip clip);

// The progress report, one line feed after each line:
//   progress by hard-slice tag: / per tag "  {tag:<14} {recorded}/{total}" / progress by kind: /
//   per kind the same / "overall: {recorded}/{total} prompts recorded"
std::string progress_report(const std::vector<Prompt>& prompts, const std::vector<Clip>& clips);

}  // namespace bench
