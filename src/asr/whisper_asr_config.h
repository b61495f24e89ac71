// Settings of the whisper recogniser. The defaults suit dictation; the transcribe command sizes
// the sample store to its file and may switch long-form windowing off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace voice_asr_whisper {

// Long-form decoding: whisper.cpp's own single-call decode drops large spans of content on long
// recordings, so from `long_form_threshold_secs` on the audio is decoded in overlapping windows
// whose results are stitched together.
struct ChunkingConfig {
    double long_form_threshold_secs = 60.0;
    double window_secs = 10.0;
    double overlap_secs = 1.5;
    bool enabled = true;  // false: one engine call whatever the length
};

// How much audio the encoder looks at in one pass. Full: always the 30 s the models were trained
// on, however short the audio (the engine pads it). Adaptive: sized to the audio (at least 10 s,
// with 2 s to spare) for a single engine call of up to 28 s and for every long-form window, which
// saves most of the encoder's work on short utterances at an accuracy cost that has to be
// measured on real recordings.
enum class EncoderWindow { Full, Adaptive };

struct WhisperAsrConfig {
    explicit WhisperAsrConfig(std::filesystem::path model);

    std::filesystem::path model_path;
    std::optional<std::string> language;  // absent keeps the engine's default ("en")
    // Absent: greedy decoding with best-of 5. Present: beam search with this beam size (at least
    // 1) and the engine's default patience.
    std::optional<std::int32_t> beam_size;
    ChunkingConfig chunking;
    std::int32_t n_threads;  // CPUs available to the process, at most 4
    std::uint32_t max_utterance_secs = 300;  // sample-store capacity
    bool translate = false;
    std::optional<bool> use_gpu;  // absent means true
    // The engine's own default. DTW token timestamps, which need it off, are never used here.
    bool flash_attention = true;
    EncoderWindow encoder_window = EncoderWindow::Full;
};

// The engine thread count the defaults use: the CPUs the process may run on, at most 4 (4 when
// the number cannot be determined). More threads than that stop paying off for these models.
std::int32_t default_thread_count();

}  // namespace voice_asr_whisper
