/*
 * Counts a transcript in one pass over its decoded code points, and prints either the text or only
 * those counts, depending on whether the stream is a terminal.
 */
#include "live/transcript_report.h"

#include "base/utf8.h"
#include "platform/process.h"

namespace voice_live {

TranscriptSize transcript_size(std::string_view text) {
    TranscriptSize size;
    bool in_word = false;
    for (char32_t cp : quillet::utf8::decode(text)) {
        ++size.chars;
        bool space = quillet::utf8::is_whitespace(cp);
        // A word counts at its first character, so "hi  you" gives 2 words and 7 chars.
        if (!space && !in_word) ++size.words;
        in_word = !space;
    }
    return size;
}

void report_transcript(std::string_view text, std::FILE* out) {
    if (platform::is_terminal(out)) {
        std::fprintf(out, "> %.*s\n", static_cast<int>(text.size()), text.data());
    } else {
        auto size = transcript_size(text);
        std::fprintf(out, "> [%zu words, %zu chars]\n", size.words, size.chars);
    }
    std::fflush(out);
}

void report_transcript(std::string_view text) { report_transcript(text, stdout); }

}  // namespace voice_live
