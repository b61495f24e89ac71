// How a transcript appears on the console. A redirected standard output is a log file (the tray
// agent's), and dictated text never goes into a log: only its size does.
#pragma once

#include <cstdio>
#include <string_view>

namespace voice_live {

struct TranscriptSize {
    std::size_t words = 0;  // runs of non-white-space (Unicode white space separates)
    std::size_t chars = 0;  // Unicode scalar values
};

TranscriptSize transcript_size(std::string_view text);

// "> {text}" when `out` is a terminal, else "> [{words} words, {chars} chars]"; then a new line.
void report_transcript(std::string_view text, std::FILE* out);
// The same on standard output.
void report_transcript(std::string_view text);

}  // namespace voice_live
