// Unpacks a verified release archive and offers the bundle inside it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/update/appcast.h"
#include "app/update/update_state.h"
#include "app/update/verifier.h"
#include "app/update/version.h"
#include "base/channel.h"

namespace update {

inline constexpr const char* UNZIP_PROGRAM = "/usr/bin/unzip";

using UpdateChannel = quillet::Channel<UpdateState>;

// Downloads, verifies and stages `item` with the compiled-in key into the default updates
// folder, sending Downloading states on `channel` meanwhile. Ready with the staged bundle, or
// Failed with the error's text.
// A set `cancel` stops the transfer (Failed, nothing left behind).
UpdateState download_and_stage_update(const AppcastItem& item, const std::shared_ptr<UpdateChannel>& channel,
                                      const std::atomic<bool>* cancel = nullptr);

// The same with every input given, for callers that bring their own key or folder.
UpdateState download_and_stage_update(const AppcastItem& item, const std::shared_ptr<UpdateChannel>& channel,
                                      const Version& running, const Verifier& verifier,
                                      const std::filesystem::path& updates_dir,
                                      const std::atomic<bool>* cancel = nullptr);

// Unpacks `archive` into `staging_dir` (created if missing, not emptied) with /usr/bin/unzip
// and returns the one top-level ".app" entry. Entry names are checked before anything is
// written: an absolute name, a ".." component, a backslash or a symbolic-link entry refuses the
// whole archive.
UpdateResult<std::filesystem::path> stage_update(const std::filesystem::path& archive,
                                                 const std::filesystem::path& staging_dir);

// Whether an archive entry name stays inside the folder it is unpacked into.
bool is_safe_entry_name(const std::string& name);

}  // namespace update
