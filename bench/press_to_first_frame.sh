#!/bin/sh
# Press-to-first-frame on the virtual microphone of the test harness.
#
#   bench/press_to_first_frame.sh BUILD_DIR [PRESSES] [ptt|during-recognition] [--whole-ticks]
#
# With "ptt" each press is `quillet-voice ptt press` from BUILD_DIR/bin (or the program PTT_PROGRAM
# names, to compare another build), started fresh as a key binding would, over the harness's
# session bus; --whole-ticks runs each main loop slice to its end even after the press came in. With "during-recognition" the virtual microphone
# hears a spoken sentence in a loop, so that the utterance before each measured press is being
# recognised while the press happens.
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
  "$build/bench/press_to_first_frame" "${2:-30}" --ptt "${PTT_PROGRAM:-$(cd "$build" && pwd)/bin/quillet-voice}" ${4:-}
elif [ "${3:-}" = during-recognition ]; then
  espeak-ng -w "$dir/raw.wav" "please call me tomorrow about the quarterly report"
  sox "$dir/raw.wav" -r 16000 -c 1 "$dir/speech.wav"
  (while paplay -d vmic "$dir/speech.wav"; do :; done) &
  player=$!
  trap 'kill $player 2>/dev/null; "$here/tests/harness/desktop.sh" down "$dir"; rm -rf "$dir"' EXIT INT TERM
  "$build/bench/press_to_first_frame" "${2:-30}" --during-recognition
else
  "$build/bench/press_to_first_frame" "${2:-30}"
fi
