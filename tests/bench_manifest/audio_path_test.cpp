/*
 * Checks the text stored in a manifest as a clip's audio path. When the audio folder lies under
 * the manifest's folder, that leading part is dropped; otherwise the audio folder is kept as it
 * was given, and the file name is appended in both cases.
 */
#include "app/bench/audio_path.h"

#include <gtest/gtest.h>

namespace {

TEST(BenchAudioPath, RelativeToTheManifestFolder) {
    struct Case {
        const char* name;
        const char* audio_dir;
        const char* manifest;
        const char* want;
    };
    // The comparison goes by whole components: fixtures/voice/audio under fixtures/voice leaves
    // audio, while fixtures/voiceover only shares letters with it and is kept in full.
    // "./fixtures" does not match "fixtures" either, and backslashes come out as forward slashes.
    const Case cases[] = {
        {"audio folder under the manifest's", "fixtures/voice/audio", "fixtures/voice/manifest.json", "audio/p01.wav"},
        {"unrelated absolute folder", "/tmp/takes", "fixtures/voice/manifest.json", "/tmp/takes/p01.wav"},
        {"bare manifest name", "takes", "manifest.json", "takes/p01.wav"},
        {"no normalisation of a leading dot", "./fixtures/voice/audio", "fixtures/voice/manifest.json",
         "./fixtures/voice/audio/p01.wav"},
        {"audio folder is the manifest folder", "fixtures/voice", "fixtures/voice/manifest.json", "p01.wav"},
        {"trailing separator is one component", "fixtures/voice/audio/", "fixtures/voice/manifest.json",
         "audio/p01.wav"},
        {"prefix must be whole components", "fixtures/voiceover", "fixtures/voice/manifest.json",
         "fixtures/voiceover/p01.wav"},
        {"absolute manifest folder", "/data/corpus/audio", "/data/corpus/manifest.json", "audio/p01.wav"},
        {"manifest at the root stands for dot", "./takes", "/", "takes/p01.wav"},
        {"empty manifest path stands for dot", "takes", "", "takes/p01.wav"},
        {"backslash in a folder name", "fix\\tures/audio", "other/manifest.json", "fix/tures/audio/p01.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench::relative_audio_path(c.audio_dir, c.manifest, "p01.wav"), c.want);
    }
}

TEST(BenchAudioPath, InvalidUtf8BecomesReplacementCharacter) {
    // The byte FF never occurs in UTF-8, so it is replaced by EF BF BD, the encoding of U+FFFD,
    // which keeps the path writable as JSON text.
    EXPECT_EQ(bench::relative_audio_path("ta\xffkes", "manifest.json", "p01.wav"), "ta\xef\xbf\xbdkes/p01.wav");
}

}  // namespace
