/*
 * Turns prompts and accepted takes into the manifest entries and texts of a recording session,
 * without doing any input or output itself. Prompts are first narrowed by the filters; an accepted
 * take then becomes a clip built from its prompt, which replaces earlier clips of the same id in
 * the manifest. The progress report joins the two sides again by matching prompt ids against the
 * ids of non-placeholder clips.
 */
#include "app/bench/recording.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "app/bench/json_text.h"

namespace bench {

namespace {

bool has_tag(const Prompt& p, std::string_view tag) {
    return std::find(p.hard_slice_tags.begin(), p.hard_slice_tags.end(), tag) != p.hard_slice_tags.end();
}

std::string progress_line(std::string_view label, std::size_t recorded, std::size_t total) {
    char buf[160];
    // The precision argument bounds the read to the view's length, since a string_view need not
    // end in a NUL. 14 is a minimum width, not a limit: "code-identifier" has 15 characters, so it
    // is printed whole and its counts sit one column further right.
    std::snprintf(buf, sizeof buf, "  %-14.*s %zu/%zu\n", static_cast<int>(label.size()), label.data(), recorded, total);
    return buf;
}

}  // namespace

std::vector<Prompt> select_prompts(const std::vector<Prompt>& prompts, std::optional<PromptKind> kind,
                                   const std::optional<std::string>& tag, const std::optional<std::string>& only) {
    std::vector<Prompt> out;
    for (const Prompt& p : prompts) {
        // An unset filter lets every prompt through; when nothing matches, the result is an empty
        // list rather than an error.
        if (kind && p.kind != *kind) continue;
        if (tag && !has_tag(p, *tag)) continue;
        if (only && p.id != *only) continue;
        out.push_back(p);
    }
    return out;
}

quillet::Expected<std::string, std::string> take_file_name(const std::string& id) {
    if (id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
        return quillet::Unexpected("prompt id " + debug_quoted(id) +
                                   " cannot name a take file: an id must not contain \"/\" or a NUL character, so "
                                   "that every take stays inside the audio folder");
    }
    return id + ".wav";
}

bool is_quit_word(std::string_view reply) { return reply == "quit" || reply == "q" || reply == "Q"; }

std::optional<std::string> clip_notes(const Prompt& prompt) {
    std::vector<std::string> parts;
    if (prompt.kind != PromptKind::Dictation) {
        parts.push_back(std::string("bench prompt kind: ") + display(prompt.kind) + " (see fixtures/voice/prompts/README.md)");
    }
    if (prompt.direction) parts.push_back("recording direction: " + *prompt.direction);
    if (prompt.notes) parts.push_back(*prompt.notes);
    if (parts.empty()) return std::nullopt;
    // At least one part exists here, so parts[0] is valid and the separator goes only between
    // parts.
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " | " + parts[i];
    return joined;
}

Clip clip_for_take(const Prompt& prompt, std::string audio_path, double duration_s,
                   const std::optional<std::string>& speaker_accent) {
    Clip c;
    c.id = prompt.id;
    c.audio_path = std::move(audio_path);
    c.reference_text = prompt.text;
    c.language = prompt.language;
    c.hard_slice_tags = prompt.hard_slice_tags;
    c.bias_terms = prompt.bias_terms;
    if (speaker_accent && has_tag(prompt, "accented-en")) c.speaker_accent = speaker_accent;
    c.duration_s = duration_s;
    // progress_report counts a prompt as recorded only through a clip with this flag off.
    c.placeholder = false;
    c.notes = clip_notes(prompt);
    return c;
}

void replace_clip(Manifest& manifest, Clip clip) {
    // Must run before the move below, because the comparison still reads clip.id.
    std::erase_if(manifest.clips, [&](const Clip& c) { return c.id == clip.id; });
    manifest.clips.push_back(std::move(clip));
}

std::string progress_report(const std::vector<Prompt>& prompts, const std::vector<Clip>& clips) {
    // A set, so several clips with one id count once. Clips whose id matches no prompt add
    // nothing, as the counting walks the prompts.
    std::set<std::string> recorded;
    for (const Clip& c : clips) {
        if (!c.placeholder) recorded.insert(c.id);
    }
    // Returns done before total; the structured bindings below rely on that order.
    auto count = [&](auto&& belongs) {
        std::size_t total = 0, done = 0;
        for (const Prompt& p : prompts) {
            if (!belongs(p)) continue;
            ++total;
            if (recorded.count(p.id)) ++done;
        }
        return std::pair{done, total};
    };
    std::string out = "progress by hard-slice tag:\n";
    // A prompt with two of these tags counts in both rows and one with none in neither, so the
    // rows need not add up to the overall line.
    for (const char* tag : {"proper-noun", "code-identifier", "accented-en", "whispered"}) {
        const auto [done, total] = count([&](const Prompt& p) { return has_tag(p, tag); });
        out += progress_line(tag, done, total);
    }
    out += "progress by kind:\n";
    for (const PromptKind kind : {PromptKind::Dictation, PromptKind::Command, PromptKind::Adversarial}) {
        const auto [done, total] = count([&](const Prompt& p) { return p.kind == kind; });
        out += progress_line(display(kind), done, total);
    }
    const auto [done, total] = count([](const Prompt&) { return true; });
    out += "overall: " + std::to_string(done) + "/" + std::to_string(total) + " prompts recorded\n";
    return out;
}

}  // namespace bench
