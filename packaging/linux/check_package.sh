#!/usr/bin/env bash
# Builds the Debian package from a built folder and checks it: the control data (dependencies
# from dpkg-shlibdeps, no maintainer scripts), the contents, the desktop entry,
# the manual page, the bash completion and the software-centre entry, then installs it, runs the
# installed program and removes it again, checking that a user's files are left alone.
# Installs with dpkg when run as root on a machine without the package; otherwise (or with
# QUILLET_PACKAGE_CHECK=extract) unpacks it into a temporary folder instead.
# Usage: packaging/linux/check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)
fail() { echo "package check: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb="$build/quillet-voice_${version}_${arch}.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { tail -30 "$build/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack did not write $deb"
echo "built $deb ($(stat -c %s "$deb") bytes)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Control data: who we are, and the libraries dpkg-shlibdeps found.
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillet-voice ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for lib in libc6 libstdc++6 libgtk-3-0 libportaudio2 libcurl4 libsodium23 libsndfile1 libx11-6; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
# Nothing runs at install or removal time, so nothing can touch a user's files.
dpkg-deb -e "$deb" "$work/control"
extra=$(cd "$work/control" && ls | grep -Ev '^(control|md5sums)$' || true)
[ -z "$extra" ] || fail "unexpected control files: $extra"

# Contents.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
appstream_id=$(sed -n 's/^QUILLET_APPSTREAM_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$appstream_id" ] || fail "no AppStream id in $build/CMakeCache.txt"
metainfo=/usr/share/metainfo/$appstream_id.metainfo.xml
for f in ./usr/bin/quillet-voice ./usr/bin/quillet-voice-cli ./usr/bin/quillet-voice-desktop ./usr/share/applications/quillet-voice.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quillet-voice.svg ./usr/share/man/man1/quillet-voice.1.gz \
         ./usr/share/bash-completion/completions/quillet-voice ".$metainfo"; do
  grep -qxF "$f" "$work/contents" || fail "$f missing from the package"
done
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/quillet-voice.desktop"

# The manual page renders, with its sections and every command.
page=$(MANWIDTH=100 man -l "$work/root/usr/share/man/man1/quillet-voice.1.gz" 2>&1) || fail "man -l failed: $page"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS FILES 'EXIT STATUS'; do
  grep -qx "$heading" <<<"$page" || fail "the manual page has no $heading section"
done
for command in transcribe dictate command models device-tier bench 'bench record' 'bench score' settings \
               onboarding diagnostics update-check; do
  grep -qx "   $command" <<<"$page" || fail "the manual page does not describe '$command'"
done
echo "man -l: $(wc -l <<<"$page") lines"

# Bash completes the commands from the installed completion file (bash-completion loads it by the
# command's name; here it is sourced directly).
completed=$(bash -c 'source "$1"; COMP_WORDS=(quillet-voice di); COMP_CWORD=1; _quillet_voice; echo "${COMPREPLY[*]}"' \
  bash "$work/root/usr/share/bash-completion/completions/quillet-voice")
[ "$completed" = "dictate diagnostics" ] || fail "'quillet-voice di' completes to '$completed'"
echo "completion of 'quillet-voice di': $completed"

# The software-centre entry is valid (never fetching anything) and names the desktop entry.
appstreamcli validate --no-net "$work/root$metainfo" || fail "appstreamcli validate rejected $metainfo"
grep -qF '<launchable type="desktop-id">quillet-voice.desktop</launchable>' "$work/root$metainfo" ||
  fail "$metainfo does not name the desktop entry"

# A user's settings and dictionary, which neither installing nor removing may change.
home="$work/home"
mkdir -p "$home/.config/quillet"
printf 'hold_key = right-option\n' >"$home/.config/quillet/settings.txt"
printf 'Quillet\nKubernetes\n' >"$home/.config/quillet/dictionary.txt"
before=$(cd "$home" && find . -type f -exec sha256sum {} + | sort)

installed=no
if [ "$(id -u)" = 0 ] && [ "${QUILLET_PACKAGE_CHECK:-install}" != extract ] \
   && ! dpkg-query -W -f='${Status}' quillet-voice 2>/dev/null | grep -q 'install ok installed'; then
  dpkg -i "$deb"
  installed=yes
  program=/usr/bin/quillet-voice
else
  echo "package check: unpacked into $work/root instead of installing"
  program="$work/root/usr/bin/quillet-voice"
fi
remove() { if [ "$installed" = yes ]; then dpkg -P quillet-voice >/dev/null || true; installed=no; fi; }
trap 'remove; rm -rf "$work"' EXIT

got=$(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= "$program" --version)
[ "$got" = "quillet-voice $version" ] || fail "$program --version printed '$got'"
echo "$program --version: $got"
# A command quillet-voice hands on, through quillet-voice-cli, to quillet-voice-desktop: both must
# be installed beside it.
tier=$(HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= "$program" device-tier) ||
  fail "$program device-tier failed"
grep -q '^architecture' <<<"$tier" || fail "$program device-tier printed '$tier'"

if [ "$installed" = yes ]; then
  dpkg -r quillet-voice
  for f in /usr/bin/quillet-voice /usr/bin/quillet-voice-cli /usr/bin/quillet-voice-desktop; do
    [ ! -e "$f" ] || fail "$f left after dpkg -r"
  done
  installed=no
  # Nothing is left to purge (no configuration files), unless that changes.
  if dpkg-query -W quillet-voice >/dev/null 2>&1; then dpkg -P quillet-voice; fi
fi
after=$(cd "$home" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the user's files changed: $after"
echo "package check passed"
