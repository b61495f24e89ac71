/*
 * Moves the manifest between its file text and Manifest values. Reading runs from
 * load_or_init_manifest through parse_manifest to read_clip, with one error string shared by the
 * field readers; writing runs from save_manifest through serialize_manifest to Writer, which
 * remembers its first problem. Both sides may go on for a while after a problem, so the error is
 * checked before a result is returned, and the caller then gets only the error.
 */
#include "app/bench/manifest.h"

#include <system_error>

#include "app/bench/bias_terms.h"
#include "app/bench/json_text.h"
#include "app/bench/strict_json.h"
#include "platform/text_file.h"

namespace bench {

namespace {

// Returns a clip even when a field is bad; the reason is in `error`, which the caller must check
// before using the result.
Clip read_clip(const FieldReader::Element& element, std::string& error) {
    FieldReader r(*element.value, element.where, error);
    Clip c;
    c.id = r.required_string("id");
    c.audio_path = r.required_string("audio_path");
    c.reference_text = r.required_string("reference_text");
    c.language = r.required_string("language");
    c.hard_slice_tags = r.string_list("hard_slice_tags", true);
    // Required here, though a prompt may omit it. `error` is passed beside `r` because each term
    // gets a reader of its own.
    c.bias_terms = read_bias_terms(r, true, error);
    c.speaker_accent = r.optional_string("speaker_accent");
    c.duration_s = r.optional_double("duration_s");
    c.placeholder = r.required_bool("placeholder");
    c.notes = r.optional_string("notes");
    return c;
}

// A tiny pretty printer for the fixed manifest layout. The first value that JSON cannot carry
// is remembered and ends the serialisation with an error.
class Writer {
public:
    std::string out;
    // Empty while every value so far could be written. `out` keeps growing after a problem, so it
    // is usable only if this is still empty at the end.
    std::string problem;

    void string(std::string_view s, const char* what) {
        // Only the first failure is kept, so the message names the earliest bad value in file
        // order.
        if (!append_json_string(out, s) && problem.empty()) problem = std::string(what) + " is not valid UTF-8";
    }
    void indent(int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }
    // Opens the member `key` at `level`; `first` says whether a comma must close the previous one.
    void key(int level, const char* key, bool& first) {
        // The flag is cleared here, so an object needs just one flag and optional members need no
        // comma handling of their own.
        out += first ? "\n" : ",\n";
        first = false;
        indent(level);
        // The result is ignored because the keys are ASCII literals, which cannot fail the UTF-8
        // check.
        append_json_string(out, key);
        out += ": ";
    }
    // `items` as an array closing at `level`, one element a line one level deeper; an empty one
    // as "[]".
    template <class T, class WriteItem>
    void array(int level, const std::vector<T>& items, WriteItem write_item) {
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            indent(level + 1);
            // The item starts right after the indentation and must end without a line feed, since
            // a comma or the closing line follows directly.
            write_item(items[i]);
        }
        out += "\n";
        indent(level);
        out += "]";
    }
    void string_list(int level, const std::vector<std::string>& items, const char* what) {
        array(level, items, [&](const std::string& item) { string(item, what); });
    }
    void bias_terms(int level, const std::vector<BiasTermEntry>& terms) {
        array(level, terms, [&](const BiasTermEntry& term) {
            out += "{";
            bool first = true;
            // The array has already indented the brace to level + 1, so members go one deeper. For
            // a clip's terms `level` is 3: braces sit at 8 spaces, members at 10.
            key(level + 2, "term", first);
            string(term.term, "a bias term");
            if (term.kind) {
                key(level + 2, "kind", first);
                string(*term.kind, "a bias term kind");
            }
            out += "\n";
            indent(level + 1);
            out += "}";
        });
    }
    void clip(int level, const Clip& c) {
        out += "{";
        bool first = true;
        key(level + 1, "id", first);
        string(c.id, "a clip id");
        key(level + 1, "audio_path", first);
        string(c.audio_path, "an audio path");
        key(level + 1, "reference_text", first);
        string(c.reference_text, "a reference text");
        key(level + 1, "language", first);
        string(c.language, "a language");
        key(level + 1, "hard_slice_tags", first);
        string_list(level + 1, c.hard_slice_tags, "a hard-slice tag");
        key(level + 1, "bias_terms", first);
        bias_terms(level + 1, c.bias_terms);
        // An absent optional leaves out the whole member instead of writing null.
        if (c.speaker_accent) {
            key(level + 1, "speaker_accent", first);
            string(*c.speaker_accent, "a speaker accent");
        }
        if (c.duration_s) {
            key(level + 1, "duration_s", first);
            if (const auto text = format_json_double(*c.duration_s)) {
                out += *text;
            } else if (problem.empty()) {
                // The key is already in `out` without a value, which does not matter: once a
                // problem is set, serialize_manifest discards the text.
                problem = "duration_s of clip " + debug_quoted(c.id) + " is not a finite number";
            }
        }
        key(level + 1, "placeholder", first);
        out += c.placeholder ? "true" : "false";
        if (c.notes) {
            key(level + 1, "notes", first);
            string(*c.notes, "clip notes");
        }
        out += "\n";
        indent(level);
        out += "}";
    }
};

}  // namespace

std::vector<Clip> real_clips(const Manifest& manifest) {
    std::vector<Clip> out;
    for (const Clip& c : manifest.clips) {
        if (!c.placeholder) out.push_back(c);
    }
    return out;
}

quillet::Expected<Manifest, std::string> parse_manifest(std::string_view text) {
    auto doc = parse_strict_json(text);
    if (!doc) return quillet::Unexpected(std::move(doc).error());
    std::string error;
    FieldReader r(*doc, "", error);
    Manifest m;
    m.corpus_version = r.required_string("corpus_version");
    m.notes = r.optional_string("notes");
    for (const auto& element : r.object_list("clips", true)) {
        // Stops after the first bad clip instead of reading the rest with an error already
        // pending.
        if (!error.empty()) break;
        m.clips.push_back(read_clip(element, error));
    }
    // Checked again after the loop, because a problem in the last clip, or in a list that gave no
    // elements, would otherwise go unnoticed.
    if (!error.empty()) return quillet::Unexpected(std::move(error));
    return m;
}

quillet::Expected<std::string, std::string> serialize_manifest(const Manifest& manifest) {
    Writer w;
    w.out += "{";
    bool first = true;
    w.key(1, "corpus_version", first);
    w.string(manifest.corpus_version, "the corpus version");
    if (manifest.notes) {
        w.key(1, "notes", first);
        w.string(*manifest.notes, "the manifest notes");
    }
    w.key(1, "clips", first);
    // The clip's level 2 must match the depth at which array(1, ...) indents its items, or the
    // closing braces would not line up.
    w.array(1, manifest.clips, [&](const Clip& clip) { w.clip(2, clip); });
    w.out += "\n}";
    if (!w.problem.empty()) return quillet::Unexpected(std::move(w.problem));
    // `out` is a member, not a local variable, so without the move the whole text would be copied.
    return std::move(w.out);
}

quillet::Result<Manifest> load_or_init_manifest(const std::filesystem::path& path, const std::string& corpus_version) {
    const std::string shown = path.string();
    auto text = platform::read_text_file(path);
    if (!text) {
        // Only a missing file gives a fresh manifest. Taking any other read failure or bad JSON
        // for an empty one would let the next save replace the clips already recorded.
        if (text.error().not_found) return Manifest{corpus_version, std::nullopt, {}};
        return quillet::fail(quillet::Error("reading manifest " + shown).caused_by(text.error().message));
    }
    auto manifest = parse_manifest(*text);
    if (!manifest) {
        return quillet::fail(
            quillet::Error("parsing existing manifest " + shown + " as JSON").caused_by(manifest.error()));
    }
    return std::move(*manifest);
}

quillet::Result<void> save_manifest(const std::filesystem::path& path, const Manifest& manifest) {
    const std::filesystem::path folder = path.parent_path();
    // A bare file name such as manifest.json has an empty parent, so there is no folder to create.
    // A folder that already exists is not an error.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return quillet::fail(quillet::Error("creating manifest directory " + folder.string()).caused_by(ec.message()));
    }
    // The text is complete before the file is touched, so a value JSON cannot hold fails with the
    // old manifest still in place.
    auto text = serialize_manifest(manifest);
    if (!text) return quillet::fail(quillet::Error("serializing manifest to JSON").caused_by(text.error()));
    if (auto written = platform::replace_file(path, *text); !written) {
        return quillet::fail(quillet::Error("writing manifest " + path.string()).caused_by(written.error()));
    }
    return {};
}

}  // namespace bench
