#!/usr/bin/env bash
# Many hold/release cycles through one `quillet-voice dictate` process on the virtual desktop of
# the tests: left Alt held through XTEST while the virtual microphone plays a short espeak-ng
# utterance, a small scripted model, the GTK test window's entry focused. Each cycle waits for its
# transcript report before the next press. At the end it reports how many transcripts arrived
# (reports, pastes into the entry, and the entry's final text against CYCLES copies of the
# sentence: none lost or doubled), and the process's threads (/proc/PID/task), open descriptors
# (/proc/PID/fd) and resident memory after the first cycle and after the last.
#
#   bench/dictate_cycles.sh BUILD_DIR [CYCLES]
#
# BUILD_DIR holds bin/quillet-voice and bin/make_test_model. CYCLES defaults to 200 (about two
# seconds each).
set -euo pipefail

build=$(cd "${1:?usage: bench/dictate_cycles.sh BUILD_DIR [CYCLES]}" && pwd)
cycles=${2:-200}
here=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$build/bin/quillet-voice" ] || { echo "no $build/bin/quillet-voice" >&2; exit 2; }
[ -x "$build/bin/make_test_model" ] || { echo "no $build/bin/make_test_model" >&2; exit 2; }

work=$(mktemp -d)
desk="$work/desk"
mkdir -p "$desk" "$work/models"
window_pid=
dictate_pid=
cleanup() {
    for pid in $dictate_pid $window_pid; do kill "$pid" 2>/dev/null || true; done
    "$here/tests/harness/desktop.sh" down "$desk" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.02
    done
}
lines_at_least() { [ "$(grep -c -- "$2" "$1" || true)" -ge "$3" ]; }
resources() {
    printf 'threads %s, fds %s, %s' "$(ls "/proc/$1/task" | wc -l)" "$(ls "/proc/$1/fd" | wc -l)" \
        "$(awk '/^VmRSS/ { print "rss " $2 " kB" }' "/proc/$1/status")"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/tests/harness/desktop.sh" up "$desk" --mic >/dev/null
set -a
. "$desk/env"
set +a

sentence="please call me tomorrow"
/usr/bin/espeak-ng -w "$work/raw.wav" "$sentence"
/usr/bin/sox -V1 "$work/raw.wav" -r 16000 -c 1 -b 16 "$work/speech.wav" pad 0.1 0.1
# The small shape padded into tiny.en's size range: decoding takes a fraction of a second.
"$build/bin/make_test_model" --out "$work/models/ggml-tiny.en.bin" --shape small --sentence "$sentence." \
    --pad-to 72000000 >/dev/null

mkfifo "$work/window.in"
exec 3<>"$work/window.in"
/usr/bin/python3 "$here/tests/harness/test_window.py" <&3 >"$work/window.out" &
wait_for 30 lines_at_least "$work/window.out" "^ready " 1 || { echo "the test window did not start" >&2; exit 1; }
window_pid=$(awk '/^ready / { print $3; exit }' "$work/window.out")

QUILLET_WHISPER_MODEL_DIR="$work/models" QUILLET_VOICE_DICTIONARY_PATH="$work/dictionary.txt" \
    "$build/bin/quillet-voice" --verbose dictate --paste --model tiny.en --no-hud --no-sound \
    >"$work/dictate.out" 2>"$work/dictate.err" &
dictate_pid=$!
wait_for 60 lines_at_least "$work/dictate.out" "Ctrl-C to quit." 1 || {
    echo "dictate did not start:" >&2
    cat "$work/dictate.out" "$work/dictate.err" >&2
    exit 1
}
echo "focus plain" >&3
wait_for 10 lines_at_least "$work/window.out" "^focus plain" 1

started=$SECONDS
for ((i = 1; i <= cycles; i++)); do
    xdotool keydown Alt_L
    wait_for 30 lines_at_least "$work/dictate.out" "^\[context: " "$i" || { echo "cycle $i did not start" >&2; break; }
    paplay -d vmic "$work/speech.wav"
    xdotool keyup Alt_L
    wait_for 60 lines_at_least "$work/dictate.out" "speech-end-to-text: " "$i" || {
        echo "cycle $i gave no transcript:" >&2
        tail -5 "$work/dictate.out" "$work/dictate.err" >&2
        break
    }
    [ "$i" -eq 1 ] && first=$(resources "$dictate_pid")
    [ $((i % 50)) -eq 0 ] && echo "  $i cycles, $((SECONDS - started)) s: $(resources "$dictate_pid")"
done
# The last paste lands before its report; the entry is read once everything is in.
last=$(resources "$dictate_pid")
echo "text plain" >&3
wait_for 10 lines_at_least "$work/window.out" "^text plain " 1

reports=$(grep -c '^> \[' "$work/dictate.out" || true)
pasted=$(grep -c '^  \[copied to clipboard + pasted' "$work/dictate.out" || true)
nothing=$(grep -c '^\[nothing heard' "$work/dictate.out" || true)
changes=$(grep -c '^changed plain ' "$work/window.out" || true)
want=$(for ((i = 1; i <= cycles; i++)); do printf 'Please call me tomorrow.'; done)
got=$(sed -n 's/^text plain "\(.*\)"$/\1/p' "$work/window.out")
echo "$cycles cycles in $((SECONDS - started)) s"
echo "transcript reports $reports, pasted $pasted, nothing heard $nothing, entry edits $changes"
if [ "$got" = "$want" ]; then
    echo "entry: exactly $cycles copies of the sentence, in order"
else
    echo "entry: NOT $cycles copies of the sentence (${#got} characters, want ${#want})"
fi
echo "after cycle 1: $first"
echo "after cycle $cycles: $last"
{ grep -v '^  \[clipboard: staged' "$work/dictate.err" || true; } | head -5 | sed 's/^/stderr: /'
kill -TERM "$dictate_pid"
wait "$dictate_pid" 2>/dev/null || true
dictate_pid=
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
