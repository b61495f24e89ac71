// Fetches one release payload and proves it is the publisher's before it gets a verified name.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/update/appcast.h"
#include "app/update/verifier.h"
#include "app/update/version.h"

namespace update {

// Called on the downloading thread with the bytes on disk so far and the item's declared length.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Refuses anything not strictly newer than `running` before any transfer. Downloads to
// "update-{v}.download.partial" in `updates_dir`, checks the exact length and the Ed25519
// signature over the whole file, and only then renames it to "update-{v}.verified.zip", whose
// path is returned. A file failing either check is deleted, and so is the partial file of a
// transfer stopped through `cancel` (looked at between progress reports).
UpdateResult<std::filesystem::path> download_and_verify(const AppcastItem& item, const Version& running,
                                                        const Verifier& verifier,
                                                        const std::filesystem::path& updates_dir,
                                                        const DownloadProgress& progress = {},
                                                        const std::atomic<bool>* cancel = nullptr);

}  // namespace update
