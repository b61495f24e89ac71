// How a take's location is written into the manifest's "audio_path".
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// The take `file_name` inside `audio_dir`, relative to the manifest's folder when `audio_dir`
// lies under it (compared component by component, with no normalisation), otherwise as given;
// always with "/" separators and invalid UTF-8 replaced by U+FFFD.
//   fixtures/voice/manifest.json + fixtures/voice/audio   -> audio/p01.wav
//   fixtures/voice/manifest.json + /tmp/takes             -> /tmp/takes/p01.wav
//   manifest.json                + takes                  -> takes/p01.wav
//   fixtures/voice/manifest.json + ./fixtures/voice/audio -> ./fixtures/voice/audio/p01.wav
std::string relative_audio_path(const std::filesystem::path& audio_dir, const std::filesystem::path& manifest_path,
                                const std::filesystem::path& file_name);

}  // namespace bench
