// `quillet-voice bench record`: an interactive session over the prompt set that records one
// take per prompt from the default microphone, checks it, and on acceptance writes the WAV file
// and saves the manifest at once, so an interrupted session loses at most the take under review.
// Everything goes to stdout.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/bench/audio_path.h"
#include "app/bench/manifest.h"
#include "app/bench/prompts.h"
#include "app/bench/recording.h"
#include "app/bench/take_wav.h"
#include "app/handlers.h"
#include "audio/decode.h"
#include "base/utf8.h"
#include "platform/mic_capture.h"

namespace bench::record {

namespace {

using quillet::Error;

constexpr double SHORTEST_TAKE_S = 0.3;
constexpr std::uint16_t SILENCE_GUARD = 300;
constexpr std::uint16_t CLIPPING_LIMIT = 32760;

// Filled by the microphone sink on the audio thread, emptied and copied by the session. A sink
// that fails while holding the lock marks it broken: its contents can no longer be trusted.
struct TakeBuffer {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    bool broken = false;
};

PromptKind kind_of(cli::PromptKindArg arg) {
    switch (arg) {
        case cli::PromptKindArg::Command: return PromptKind::Command;
        case cli::PromptKindArg::Adversarial: return PromptKind::Adversarial;
        case cli::PromptKindArg::Dictation: break;
    }
    return PromptKind::Dictation;
}

void print(const std::string& line) { std::fprintf(stdout, "%s\n", line.c_str()); }

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The trimmed reply; "q" at end of input, so closing the input ends the session like a quit.
// Everything printed so far is flushed first: piped to another program, "recording..." must be
// seen before the session waits for the stop.
quillet::Result<std::string> read_line(const std::string& prompt) {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) {
        if (std::cin.bad()) return quillet::fail(Error("reading from stdin").caused_by("input/output error"));
        if (line.empty()) return std::string("q");
    }
    return std::string(quillet::utf8::trim(line));
}

}  // namespace

quillet::Result<void> run(const cli::RecordArgs& args) {
    // 1-3
    auto prompts = load_prompts(args.prompts);
    if (!prompts) return quillet::fail(prompts.error());
    auto manifest = load_or_init_manifest(args.manifest, args.corpus_version);
    if (!manifest) return quillet::fail(manifest.error());
    const std::optional<PromptKind> kind = args.kind ? std::optional(kind_of(*args.kind)) : std::nullopt;
    const std::vector<Prompt> selected = select_prompts(*prompts, kind, args.tag, args.only);
    if (selected.empty()) return quillet::fail("no prompts matched the given --kind/--tag/--only filters");
    // Every take must land inside the audio folder: refuse an id that would put it elsewhere
    // before anything is created or recorded.
    for (const Prompt& p : selected) {
        if (auto name = take_file_name(p.id); !name) return quillet::fail(name.error());
    }

    // 4
    std::error_code ec;
    std::filesystem::create_directories(args.audio_dir, ec);
    if (ec) return quillet::fail(Error("creating audio directory " + args.audio_dir.string()).caused_by(ec.message()));

    // 5
    print("quillet-voice bench record");
    print("  prompts  : " + args.prompts.string() + " (" + std::to_string(selected.size()) + " selected of " +
          std::to_string(prompts->size()) + " total)");
    print("  manifest : " + args.manifest.string());
    print("  audio    : " + args.audio_dir.string());
    print("");
    std::fputs(progress_report(*prompts, manifest->clips).c_str(), stdout);
    print("");

    // 6-7
    TakeBuffer take;
    auto mic = platform::MicCapture::open([&take](std::span<const std::int16_t> chunk) {
        std::lock_guard lock(take.mutex);
        if (take.broken) return;
        try {
            take.samples.insert(take.samples.end(), chunk.begin(), chunk.end());
        } catch (...) {
            take.broken = true;
        }
    });
    if (!mic) {
        // The Linux counterpart of the macOS Privacy & Security pane, in the same words.
        return quillet::fail(Error("opening the microphone for bench record (check Settings > Privacy > Microphone "
                                   "access for the app/terminal you launched this from)")
                                 .caused_by(mic.error().display()));
    }
    platform::MicCapture& capture = **mic;
    print("mic: " + capture.device_name() + " (" + std::to_string(capture.sample_rate()) + " Hz, " +
          std::to_string(capture.channels()) + " ch)");
    print("");

    // 8-9
    std::set<std::string> recorded;
    for (const Clip& c : manifest->clips) {
        if (!c.placeholder) recorded.insert(c.id);
    }
    int takes = 0;
    bool quit = false;
    for (const Prompt& prompt : selected) {
        if (quit) break;
        if (recorded.count(prompt.id)) continue;

        print("--- " + prompt.id + " [" + display(prompt.kind) + "] ---");
        if (!prompt.hard_slice_tags.empty()) {
            std::string tags;
            for (const auto& t : prompt.hard_slice_tags) tags += (tags.empty() ? "" : ", ") + t;
            print("tags: " + tags);
        }
        if (prompt.direction) print("direction: " + *prompt.direction);
        print("read aloud:");
        print("  \"" + prompt.text + "\"");
        print("");

        for (;;) {
            auto start = read_line("[Enter] start recording   q = quit session: ");
            if (!start) return quillet::fail(start.error());
            if (is_quit_word(*start)) {
                quit = true;
                break;
            }
            {
                std::lock_guard lock(take.mutex);
                if (!take.broken) take.samples.clear();
            }
            if (auto started = capture.start(); !started) {
                return quillet::fail(Error("starting microphone capture").caused_by(started.error().display()));
            }
            print("recording... [Enter] stop");
            (void)read_line("");  // any outcome, end of input included, only ends the take
            if (auto stopped = capture.stop(); !stopped) {
                return quillet::fail(Error("stopping microphone capture").caused_by(stopped.error().display()));
            }
            std::vector<std::int16_t> samples;
            bool broken = false;
            {
                std::lock_guard lock(take.mutex);
                broken = take.broken;
                if (!broken) samples = take.samples;
            }
            if (broken) print("(mic buffer lock was poisoned -- treating this take as empty)");

            const voice_audio::AudioStats stats = voice_audio::compute_stats(samples);
            print("  take: " + fixed(stats.duration_s, 2) + "s, peak " + std::to_string(stats.peak) + "/32767, rms " +
                  fixed(stats.rms, 1));
            if (stats.duration_s < SHORTEST_TAKE_S) {
                print("  WARNING: only " + fixed(stats.duration_s, 2) +
                      "s captured (< 0.3s) -- did recording actually start? This looks too short to contain real speech.");
            }
            if (stats.peak < SILENCE_GUARD) {
                print("  WARNING: this take looks SILENT (peak " + std::to_string(stats.peak) +
                      " out of 32767, below the 300 guard) -- check the mic is unmuted and the right input device is "
                      "selected.");
            } else if (stats.peak >= CLIPPING_LIMIT) {
                print("  WARNING: this take looks CLIPPED (peak " + std::to_string(stats.peak) +
                      " out of 32767, at/near full scale) -- input gain is probably too hot; consider redoing quieter "
                      "or further from the mic.");
            }

            auto review = read_line("[Enter] accept   r = redo   s = skip this prompt   q = quit session: ");
            if (!review) return quillet::fail(review.error());
            if (is_quit_word(*review)) {
                quit = true;
                break;
            }
            if (*review == "r" || *review == "R") {
                print("redoing this take...");
                continue;
            }
            if (*review == "s" || *review == "S") {
                print("skipped " + prompt.id + " -- will be offered again next run.");
                break;
            }

            // Accepted.
            const std::string file_name = take_file_name(prompt.id).value();  // checked before the session
            const std::filesystem::path wav_path = args.audio_dir / file_name;
            if (auto written = write_wav(wav_path, samples); !written) {
                return quillet::fail(Error("writing " + wav_path.string()).caused_by(written.error()));
            }
            const std::string audio_path = relative_audio_path(args.audio_dir, args.manifest, file_name);
            replace_clip(*manifest, clip_for_take(prompt, audio_path, stats.duration_s, args.speaker_accent));
            if (auto saved = save_manifest(args.manifest, *manifest); !saved) return quillet::fail(saved.error());
            ++takes;
            print("saved " + wav_path.string() + " (" + fixed(stats.duration_s, 2) + "s)");
            print("");
            break;
        }
    }

    // 10
    print("");
    print("session done -- " + std::to_string(takes) + " take(s) recorded this run.");
    std::fputs(progress_report(*prompts, manifest->clips).c_str(), stdout);
    std::fflush(stdout);
    return {};
}

}  // namespace bench::record
