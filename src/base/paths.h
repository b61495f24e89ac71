// Every default location of the program, in one place. Each file has a QUILLET_* override that
// wins when set and not empty; otherwise Linux uses the XDG base directories:
//   config  $XDG_CONFIG_HOME/quillet   (settings, dictionary, onboarding, diagnostics opt-in)
//   data    $XDG_DATA_HOME/quillet     (models/, updates/)
//   state   $XDG_STATE_HOME/quillet    (log, crashes/, diagnostics bundles)
//   runtime $XDG_RUNTIME_DIR/quillet   (what lasts for one login session: the desktop's
//                                       remote-desktop permission token); no fallback
// An XDG variable counts only when it holds an absolute path; otherwise the folder lies under the
// home folder (~/.config, ~/.local/share, ~/.local/state). Without a home folder there is no
// default location at all: a shared folder such as /tmp is never used instead, since anyone could
// have planted files there (a model the cache would trust, a settings file).
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace quillet::paths {

// The value of an environment variable when it is set, valid UTF-8 and not empty.
std::optional<std::filesystem::path> env_override(const char* name);

// $HOME when set and not empty, else this user's home folder in the password database; nullopt
// when there is neither.
std::optional<std::filesystem::path> home_dir();

// The home folder, or an error saying why there is none.
quillet::Result<std::filesystem::path> require_home_dir();

// Where home_dir() looks when HOME is unset or empty. The default reads the password database
// (getpwuid_r); tests put a lookup without an entry in its place. Returns the previous lookup.
using AccountHomeLookup = std::optional<std::filesystem::path> (*)();
AccountHomeLookup replace_account_home_lookup(AccountHomeLookup lookup);

// This user's home folder in the password database, nullopt without an entry (or an empty one).
std::optional<std::filesystem::path> account_home_dir();

// The program's folders; nullopt when neither the XDG variable nor a home folder gives one.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> state_dir();
// The login session's own folder: nullopt unless XDG_RUNTIME_DIR holds an absolute path, since
// no other place is emptied when the user logs out.
std::optional<std::filesystem::path> runtime_dir();

// The XDG configuration base itself ($XDG_CONFIG_HOME when absolute, else ~/.config), where other
// desktop programs look (autostart/); nullopt when there is neither, rather than a guess.
std::optional<std::filesystem::path> config_home();

}  // namespace quillet::paths
