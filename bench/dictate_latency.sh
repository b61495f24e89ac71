#!/usr/bin/env bash
# Release-to-text latency of `quillet-voice dictate` on the virtual desktop of the tests: the
# virtual microphone plays a 5 s espeak-ng utterance while left Alt is held through XTEST, and the
# time from the key release to the transcript standing in the GTK test window's entry is taken
# from the window's own "changed" line. With SESSION=sway the same runs on the headless sway
# session of the Wayland tests instead (tests/harness/wayland.sh; dictate, the window and the hold
# key's commands as that session's user, the window a native Wayland one): the hold is
# `quillet-voice ptt press` / `ptt release`, as a compositor's key binding runs them, and the
# release time is taken as `ptt release` starts (a binding runs it when the key goes up), so the
# program's start counts. Each cycle is split into:
#   stop     release -> recognition start, plus the hand-offs back: the tick that picks up the
#            release, stopping the stream and copying the samples, and the tick that picks up
#            the transcript (release-to-entry minus the others)
#   asr      recognition, normalize: normalization (both from dictate's --verbose timing line)
#   paste    insertion start -> text in the entry: focus check, clipboard write, Ctrl+V, and the
#            window fetching the text from us
#   restore  text in the entry -> end of insertion: the rest of the 150 ms wait and putting the
#            old clipboard back
# Beside it, after each cycle (dictate idle meanwhile), one whisper-cli run on the same audio and
# model file with our default settings (flash attention on, greedy -bs 1, no timestamps, the same
# thread count); its recognition time is its total time less its model loading. Taking turns
# lets a burst of load elsewhere hit both alike.
#
#   [SESSION=x11|sway] bench/dictate_latency.sh BUILD_DIR [CYCLES] [SHAPES]
#
# BUILD_DIR holds bin/quillet-voice and bin/make_test_model (ninja -C BUILD_DIR quillet-voice
# make_test_model; with SESSION=sway also wayland_key_injector); whisper-cli is
# BUILD_DIR/bin/whisper-cli unless WHISPER_CLI names another.
# CYCLES defaults to 5, SHAPES to "tiny.en base.en". Timestamps are the wall clock taken as
# each line arrives, so every figure carries a millisecond or so of pipe and scheduling delay; the
# release time is taken when xdotool returns (on X11). Medians over the cycles are printed last. Timings
# depend on what else the machine runs: the load average is printed at the start and the end.
set -euo pipefail

build=$(cd "${1:?usage: bench/dictate_latency.sh BUILD_DIR [CYCLES] [SHAPES]}" && pwd)
cycles=${2:-5}
shapes=${3:-tiny.en base.en}
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${WHISPER_CLI:-$build/bin/whisper-cli}
[ -x "$build/bin/quillet-voice" ] || { echo "no $build/bin/quillet-voice" >&2; exit 2; }
[ -x "$build/bin/make_test_model" ] || { echo "no $build/bin/make_test_model" >&2; exit 2; }
[ -x "$cli" ] || { echo "no whisper-cli at $cli (set WHISPER_CLI)" >&2; exit 2; }
session=${SESSION:-x11}
injector=$build/tests/wayland/wayland_key_injector
case $session in
x11) ;;
sway) [ -x "$injector" ] || { echo "no $injector (ninja -C BUILD_DIR wayland_key_injector)" >&2; exit 2; } ;;
*) echo "SESSION is x11 or sway, not $session" >&2; exit 2 ;;
esac
threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4  # the recogniser's own rule
# Our defaults, whatever the caller's environment says.
unset QUILLET_WHISPER_FLASH_ATTENTION QUILLET_WHISPER_ENCODER_WINDOW

work=$(mktemp -d)
desk="$work/desk"
# The sway session's user reaches its own folders inside.
[ "$session" = sway ] && chmod 711 "$work"
mkdir -p "$desk"
window_pid=
dictate_pid=
owner_pid=
cleanup() {
    for pid in $dictate_pid $window_pid $owner_pid; do kill "$pid" 2>/dev/null || true; done
    if [ "$session" = sway ]; then
        "$here/tests/harness/wayland.sh" down "$desk" >/dev/null 2>&1 || true
    else
        "$here/tests/harness/desktop.sh" down "$desk" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Prefixes every line with its arrival time.
# Python reads the pipe a buffer at a time, so a long line (an entry's whole text) is stamped as
# it arrives rather than after a byte-by-byte read; time.time() is the clock of $EPOCHREALTIME.
stamp() {
    /usr/bin/python3 -u -c 'import sys, time
for line in sys.stdin:
    sys.stdout.write("%.6f %s" % (time.time(), line))'
}

# wait_for SECONDS COMMAND...: polls the command until it succeeds or the time is up, every
# $poll seconds (0.02 unless the caller sets it).
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep "${poll:-0.02}"
    done
}
lines_at_least() { [ "$(grep -c -- "$2" "$1" || true)" -ge "$3" ]; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores, $threads recogniser threads)"
echo "session: $session"
if [ "$session" = sway ]; then
    "$here/tests/harness/wayland.sh" up "$desk" "$injector" --mic >/dev/null
    # What the session's user runs or reads lives in the session's bin folder, readable by it.
    for p in quillet-voice quillet-voice-cli quillet-voice-desktop; do install -m 755 "$build/bin/$p" "$desk/bin/$p"; done
    install -m 644 "$here/tests/harness/test_window.py" "$desk/bin/test_window.py"
    program=$desk/bin/quillet-voice
    as_prefix=("$here/tests/harness/wayland.sh" as "$desk")
    as_user() { "${as_prefix[@]}" "$@"; }
    # The session's variables are this shell's already: only the user changes, as cheaply as a
    # compositor starts a binding's command (wayland.sh itself would add a shell's start).
    ptt() { setpriv --reuid=quillet-session --regid=quillet-session --init-groups -- "$program" ptt "$1"; }
    hold_down() { ptt press; }
    hold_up() {
        released=$EPOCHREALTIME
        ptt release
    }
    window=("$desk/bin/test_window.py")
    owner() { exec "${as_prefix[@]}" /bin/sh -c 'exec /usr/bin/wl-copy --foreground <"$0"' "$1"; }
    data=$desk/bin
else
    "$here/tests/harness/desktop.sh" up "$desk" --mic >/dev/null
    program=$build/bin/quillet-voice
    as_prefix=()
    as_user() { "$@"; }
    hold_down() { xdotool keydown Alt_L; }
    hold_up() {
        xdotool keyup Alt_L
        released=$EPOCHREALTIME
    }
    window=("$here/tests/harness/test_window.py")
    owner() { exec /usr/bin/xclip -selection clipboard -quiet "$1"; }
    data=$work
fi
set -a
. "$desk/env"
set +a

# The utterance: espeak-ng speech, 16 kHz mono, padded or cut to exactly 5 s.
sentence="please schedule the quarterly planning meeting with the design team for thursday"
/usr/bin/espeak-ng -s 155 -w "$work/raw.wav" "$sentence"
/usr/bin/sox -V1 "$work/raw.wav" -r 16000 -c 1 -b 16 "$data/speech5.wav" pad 0.1 1 trim 0 5
chmod 644 "$data/speech5.wav"
echo "utterance: $(soxi -D "$data/speech5.wav") s of espeak-ng speech (spoken $(soxi -D "$work/raw.wav") s)"

# The test window, its commands through a FIFO kept open here.
mkfifo "$work/window.in"
exec 3<>"$work/window.in"
GDK_BACKEND=$([ "$session" = sway ] && echo wayland || echo x11) as_user /usr/bin/python3 "${window[@]}" <&3 |
    stamp >"$work/window.out" &
wait_for 30 lines_at_least "$work/window.out" " ready " 1 || { echo "the test window did not start" >&2; exit 1; }
window_pid=$(awk '/ ready / { print $4; exit }' "$work/window.out")

# Another application owns the clipboard, so every cycle has something to put back.
printf 'old clipboard' >"$data/old.txt"
chmod 644 "$data/old.txt"
owner "$data/old.txt" >/dev/null 2>&1 &
owner_pid=$!

# whisper_cli MODEL: one whisper-cli run on the utterance with our default settings; prints its
# recognition time (total less model loading) in ms.
whisper_cli() {
    "$cli" -m "$1" -f "$data/speech5.wav" -t "$threads" -bs 1 -nt -fa >/dev/null 2>"$work/cli.err"
    awk '/whisper_print_timings: *load time/ { l = $(NF - 1) } /whisper_print_timings: *total time/ { t = $(NF - 1) }
         END { printf "%.1f", t - l }' "$work/cli.err"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] }'; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) * 1000 }'; }

for shape in $shapes; do
    models="$data/models-$shape"
    mkdir -p "$models"
    model="$models/ggml-$shape.bin"
    "$build/bin/make_test_model" --out "$model" --shape "$shape" --sentence "$sentence." >/dev/null
    chmod -R a+rX "$models"

    : >"$work/dictate.out"
    sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$work/dictate.pid" \
        env QUILLET_WHISPER_MODEL_DIR="$models" QUILLET_VOICE_DICTIONARY_PATH="$HOME/dictionary.txt" \
        "${as_prefix[@]}" /usr/bin/stdbuf -oL "$program" --verbose dictate --paste --model "$shape" --no-hud --no-sound \
        2>"$work/dictate.err" | stamp >"$work/dictate.out" &
    wait_for 10 test -s "$work/dictate.pid"
    dictate_pid=$(cat "$work/dictate.pid")
    wait_for 120 lines_at_least "$work/dictate.out" "Ctrl-C to quit." 1 || {
        echo "dictate did not start:" >&2
        cat "$work/dictate.out" "$work/dictate.err" >&2
        exit 1
    }
    echo "focus plain" >&3
    wait_for 10 lines_at_least "$work/window.out" " focus plain" 1

    echo
    echo "== $shape-shaped scripted model, $cycles cycles (ms)"
    printf '%-6s %16s %8s %8s %10s %8s %8s %16s\n' cycle release-to-entry stop asr normalize paste restore \
        whisper-cli-asr
    : >"$work/rows"
    for ((i = 1; i <= cycles; i++)); do
        hold_down
        wait_for 30 lines_at_least "$work/dictate.out" "\[context: " "$i" || { echo "no utterance started" >&2; exit 1; }
        paplay -d vmic "$data/speech5.wav"
        hold_up
        # Slow polling while dictate recognises: each poll starts processes, and on two cores
        # fast polling would take processor time from the recogniser that whisper-cli, run while
        # this script just waits, keeps. The figures come from the stamped lines, not the polls.
        poll=0.5 wait_for 120 lines_at_least "$work/dictate.out" " -- capture " "$i" || {
            echo "no transcript:" >&2
            cat "$work/dictate.out" "$work/dictate.err" >&2
            exit 1
        }
        timing=$(grep -- " -- capture " "$work/dictate.out" | sed -n "${i}p")
        ended=${timing%% *}
        asr=$(sed 's/.*| asr \([0-9.]*\) ms.*/\1/' <<<"$timing")
        normalize=$(sed 's/.*| normalize \([0-9.]*\) ms.*/\1/' <<<"$timing")
        insert=$(sed 's/.*| insert \([0-9.]*\) ms.*/\1/' <<<"$timing")
        # The first edit of the entry after the release is the paste.
        changed=$(awk -v r="$released" '$2 == "changed" && $3 == "plain" && $1 > r { print $1; exit }' "$work/window.out")
        [ -n "$changed" ] || { echo "the entry did not change in cycle $i" >&2; exit 1; }
        entry=$(ms "$changed" "$released")
        started=$(awk -v e="$ended" -v i="$insert" 'BEGIN { printf "%.6f", e - i / 1000 }')
        paste=$(ms "$changed" "$started")
        restore=$(ms "$ended" "$changed")
        stop=$(awk -v a="$entry" -v b="$asr" -v c="$normalize" -v d="$paste" 'BEGIN { printf "%.1f", a - b - c - d }')
        cli_asr=$(whisper_cli "$model")
        printf '%-6s %16s %8s %8s %10s %8s %8s %16s\n' "$i" "$entry" "$stop" "$asr" "$normalize" "$paste" "$restore" \
            "$cli_asr"
        echo "$entry $stop $asr $normalize $paste $restore $cli_asr" >>"$work/rows"
    done
    printf '%-6s' median
    for col in 1 2 3 4 5 6 7; do
        case $col in 1 | 7) w=16 ;; 4) w=10 ;; *) w=8 ;; esac
        printf " %${w}s" "$(awk -v c=$col '{ print $c }' "$work/rows" | median)"
    done
    echo
    entry_median=$(awk '{ print $1 }' "$work/rows" | median)
    cli_median=$(awk '{ print $7 }' "$work/rows" | median)
    echo "release-to-entry median $entry_median ms against whisper-cli's recognition median $cli_median ms" \
        "(target: at most $(awk -v c="$cli_median" 'BEGIN { printf "%.1f", c + 100 }') ms)"
    last=$(awk '$2 == "changed" && $3 == "plain" { l = $0 } END { print l }' "$work/window.out")
    case "$last" in
    *"Please schedule the quarterly planning meeting with the design team for thursday.\"") ;;
    *) echo "unexpected entry text: $last" >&2 ;;
    esac

    # SIGTERM: a background job of a script inherits SIGINT ignored.
    kill -TERM "$dictate_pid"
    wait_for 20 sh -c "! kill -0 $dictate_pid 2>/dev/null" || { echo "dictate did not end" >&2; exit 1; }
    dictate_pid=
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
