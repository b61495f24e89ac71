#!/bin/sh
# Press-to-first-frame on the virtual microphone of the test harness.
#
#   bench/press_to_first_frame.sh BUILD_DIR [PRESSES] [ptt]
#
# With "ptt" each press is `quillet-voice ptt press` from BUILD_DIR/bin, started fresh as a key
# binding would, over the harness's session bus.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap '"$here/tests/harness/desktop.sh" down "$dir"; rm -rf "$dir"' EXIT INT TERM
"$here/tests/harness/desktop.sh" up "$dir" --mic --no-wm >/dev/null
set -a
. "$dir/env"
set +a
if [ "${3:-}" = ptt ]; then
  "$build/bench/press_to_first_frame" "${2:-30}" --ptt "$(cd "$build" && pwd)/bin/quillet-voice"
else
  "$build/bench/press_to_first_frame" "${2:-30}"
fi
