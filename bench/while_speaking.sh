#!/usr/bin/env bash
# Release-to-text time of `quillet-voice dictate` with transcribe-while-speaking off and on, on the
# virtual desktop of the tests: the virtual microphone plays espeak-ng speech while left Alt is held
# through XTEST, the key goes up half a second after the last word (and 0-20 ms, at random), and the
# time from the release to the transcript standing in the GTK test window's entry is taken from the
# window's own "changed" line. Utterances:
#   5s    one sentence
#   20s   four sentences with 0.7 s pauses
#   60s   twelve sentences with 0.7 s pauses
# For each: release-to-entry, release-to-paste (to dictate's timing line, printed once the paste
# keystroke has gone out: what remains is the window's own handling of the text), the recognition
# left at the release, the clean-up and the insertion ("asr", "normalize" and "insert" of dictate's
# --verbose timing line), how much audio was recognised before the release, and the processor time the
# dictate process used for the utterance (user + system from /proc/PID/stat, from the press to the
# transcript; it includes capture and the voice-activity detector). Both sides of every comparison
# run with the same engine settings: the encoder window of WINDOWS, flash attention on.
#
# Then the targets, each with its ratio and PASS or MISS:
#   a  with the switch on, release-to-entry for 20s and for 60s at most 1.2 x that for 5s
#   b  with the switch on, release-to-entry for 20s at most 0.4 x whisper-cli's recognition time
#      (total less model loading) on the same 20 s audio with its own defaults (beam search,
#      timestamps) and the same model file and thread count; whisper-cli with our settings (greedy,
#      no timestamps, an audio context sized as the adaptive window sizes it) is shown beside it
#   c  the early start: release-to-entry for 5s at least 200 ms shorter on than off
#   d  processor time per utterance at most 1.3 x on against off, for every length
# and the peak resident size of each dictate process (memory for long utterances is measured by
# bench/worker_memory, which can deliver 120 s at once).
#
#   bench/while_speaking.sh BUILD_DIR [CYCLES] [SHAPES]
#
# BUILD_DIR holds bin/quillet-voice and bin/make_test_model; whisper-cli is BUILD_DIR/bin/whisper-cli
# unless WHISPER_CLI names another. CYCLES defaults to 3, SHAPES to "tiny.en base.en", LENGTHS (from
# the environment) to "5s 20s 60s", WINDOWS to "adaptive" ("adaptive full" adds the rows with the
# engine's full 30 s encoder pass). SCRIPT=fixed (the default) gives every decode the same
# 13-word scripted sentence; SCRIPT=follows makes the scripted text follow the audio at about
# 2.5 words a second: one decode of the whole utterance (off) gets 2.5 words per second of speech,
# one piece (on) those of one sentence, so the decoder's work grows with the audio as it does with
# real speech; SCRIPT="fixed follows" runs both. SWITCHES=on (or off) times one side only; the
# targets that need the other are left out. Medians over the cycles; the load average is printed
# at the start and the end.
set -euo pipefail

build=$(cd "${1:?usage: bench/while_speaking.sh BUILD_DIR [CYCLES] [SHAPES]}" && pwd)
cycles=${2:-3}
shapes=${3:-tiny.en base.en}
lengths=${LENGTHS:-5s 20s 60s}
script_modes=${SCRIPT:-fixed}
windows=${WINDOWS:-adaptive}
switches=${SWITCHES:-off on}
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${WHISPER_CLI:-$build/bin/whisper-cli}
[ -x "$build/bin/quillet-voice" ] || { echo "no $build/bin/quillet-voice" >&2; exit 2; }
[ -x "$build/bin/make_test_model" ] || { echo "no $build/bin/make_test_model" >&2; exit 2; }
[ -x "$cli" ] || { echo "no whisper-cli at $cli (set WHISPER_CLI)" >&2; exit 2; }
for m in $script_modes; do
    case $m in fixed | follows) ;; *) echo "SCRIPT is fixed or follows" >&2; exit 2 ;; esac
done
for w in $windows; do
    case $w in adaptive | full) ;; *) echo "WINDOWS is adaptive or full" >&2; exit 2 ;; esac
done
for s in $switches; do
    case $s in off | on) ;; *) echo "SWITCHES is off, on or both" >&2; exit 2 ;; esac
done
threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4  # the recogniser's own rule
unset QUILLET_WHISPER_FLASH_ATTENTION QUILLET_WHISPER_ENCODER_WINDOW QUILLET_TRANSCRIBE_WHILE_SPEAKING
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
desk="$work/desk"
mkdir -p "$desk"
window_pid=
dictate_pid=
owner_pid=
keys_pid=
cleanup() {
    for pid in $dictate_pid $window_pid $owner_pid $keys_pid; do kill "$pid" 2>/dev/null || true; done
    "$here/tests/harness/desktop.sh" down "$desk" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Python reads the pipe a buffer at a time, so a long line (an entry's whole text) is stamped as
# it arrives rather than after a byte-by-byte read; time.time() is the clock of $EPOCHREALTIME.
stamp() {
    /usr/bin/python3 -u -c 'import sys, time
for line in sys.stdin:
    sys.stdout.write("%.6f %s" % (time.time(), line))'
}
wait_for() {
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep "${poll:-0.02}"
    done
}
lines_at_least() { [ "$(grep -c -- "$2" "$1" || true)" -ge "$3" ]; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] }'; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# Processor time of a process so far, in ms (user + system, its threads included).
cpu_ms() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.0f", ($12 + $13) * 1000 / t }' "/proc/$1/stat"; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores, $threads recogniser threads)"
"$here/tests/harness/desktop.sh" up "$desk" --mic >/dev/null
set -a
. "$desk/env"
set +a

sentences=(
    "please schedule the quarterly planning meeting with the design team for thursday"
    "the budget review moved to friday morning so bring the updated spreadsheet"
    "remember to send the customer survey results to everyone before the weekend"
    "we should order new chairs for the second floor meeting room next month"
    "the train to the airport leaves every twenty minutes from the central station"
    "our new intern starts on monday and will sit next to the support desk"
    "please check whether the printer on the third floor has enough paper left"
    "the marketing team wants a short video for the product launch in april"
    "lunch will be served in the kitchen at noon after the all hands meeting"
    "the server maintenance window is saturday night between ten and two"
    "can you book a table for six people at the italian place downtown"
    "the contract needs two signatures before we can start the project"
)
words_of() { wc -w <<<"$1" | tr -d ' '; }
# make_utterance NAME COUNT: COUNT sentences, 0.1 s of silence first (the virtual microphone may
# swallow the first milliseconds), 0.7 s between sentences and 0.5 s after the last (the release).
make_utterance() {
    local name=$1 count=$2 parts=() i
    for ((i = 0; i < count; i++)); do
        /usr/bin/espeak-ng -s 155 -w "$work/raw$i.wav" "${sentences[$i]}"
        local before=0 after=0.7
        [ "$i" -eq 0 ] && before=0.1
        [ "$i" -eq $((count - 1)) ] && after=0.5
        /usr/bin/sox -V1 "$work/raw$i.wav" -r 16000 -c 1 -b 16 "$work/part$i.wav" pad "$before" "$after"
        parts+=("$work/part$i.wav")
    done
    if [ "$count" -eq 1 ]; then cp "${parts[0]}" "$work/$name.wav"; else /usr/bin/sox -V1 "${parts[@]}" "$work/$name.wav"; fi
    # Speech only, for scripted texts that follow the audio.
    awk -v d="$(soxi -D "$work/$name.wav")" -v n="$count" 'BEGIN { printf "%.1f", d - 0.6 - 0.7 * (n - 1) }' \
        >"$work/$name.speech"
}
declare -A sentence_count=([5s]=1 [20s]=4 [60s]=12)
for length in $lengths; do
    [ -n "${sentence_count[$length]:-}" ] || { echo "unknown length $length (5s, 20s or 60s)" >&2; exit 2; }
    make_utterance "$length" "${sentence_count[$length]}"
    echo "utterance $length: $(soxi -D "$work/$length.wav") s (${sentence_count[$length]} sentences, $(cat "$work/$length.speech") s of speech)"
done
[ -f "$work/20s.wav" ] || make_utterance 20s 4

mkfifo "$work/window.in"
exec 3<>"$work/window.in"
/usr/bin/python3 "$here/tests/harness/test_window.py" <&3 | stamp >"$work/window.out" &
wait_for 30 lines_at_least "$work/window.out" " ready " 1 || { echo "the test window did not start" >&2; exit 1; }
window_pid=$(awk '/ ready / { print $4; exit }' "$work/window.out")
printf 'old clipboard' >"$work/old.txt"
/usr/bin/xclip -selection clipboard -quiet "$work/old.txt" >/dev/null 2>&1 &
owner_pid=$!
# The hold key through XTEST from one process that stays connected to the display: each event is
# stamped as it is written to the server. Stamping after `xdotool keyup` returned would count
# xdotool's own exit (10-15 ms here) as part of the wait.
mkfifo "$work/keys.in"
exec 4<>"$work/keys.in"
/usr/bin/python3 -u -c 'import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Alt_L"))
print("ready")
for line in sys.stdin:
    word = line.strip()
    xtst.XTestFakeKeyEvent(display, code, 1 if word == "down" else 0, 0)
    x11.XFlush(display)
    print("%.6f %s" % (time.time(), word))' <&4 >"$work/keys.out" 2>&1 &
keys_pid=$!
wait_for 10 lines_at_least "$work/keys.out" "ready" 1 || { echo "the key helper did not start:" >&2; cat "$work/keys.out" >&2; exit 1; }
# key down|up: sends it and waits for its stamp.
key() {
    local n=$(($(grep -c -- " $1\$" "$work/keys.out" || true) + 1))
    echo "$1" >&4
    wait_for 10 lines_at_least "$work/keys.out" " $1\$" "$n" || { echo "the key helper did not answer" >&2; exit 1; }
}

# script_for LENGTH SWITCH SCRIPT: the scripted sentence of the model for one run.
script_for() {
    if [ "$3" = fixed ]; then
        echo "${sentences[0]}."
        return
    fi
    local secs words text="" i=0
    if [ "$2" = on ]; then secs=$(awk -v s="$(cat "$work/$1.speech")" -v n="${sentence_count[$1]}" 'BEGIN { print s / n }')
    else secs=$(cat "$work/$1.speech"); fi
    words=$(awk -v s="$secs" 'BEGIN { printf "%d", s * 2.5 + 0.5 }')
    # Sentences repeated as needed; the model gives each step its own token, so words may repeat.
    while [ "$(words_of "$text")" -lt "$words" ]; do
        text="$text ${sentences[$((i % ${#sentences[@]}))]}"
        i=$((i + 1))
    done
    echo "$(echo $text | cut -d' ' -f1-"$words")."
}

# whisper_cli MODEL AUDIO [OPTIONS...]: one whisper-cli run; prints its recognition time (total less
# model loading) in ms.
whisper_cli() {
    local model=$1 audio=$2
    shift 2
    "$cli" -m "$model" -f "$audio" -t "$threads" "$@" >/dev/null 2>"$work/cli.err"
    awk '/whisper_print_timings: *load time/ { l = $(NF - 1) } /whisper_print_timings: *total time/ { t = $(NF - 1) }
         END { printf "%.1f", t - l }' "$work/cli.err"
}
# Our engine settings as whisper-cli options: greedy, no timestamps, flash attention, and under the
# adaptive window the audio context it would choose (audio + 2 s, at least 10 s, 50 frames a second,
# the full context beyond 28 s).
cli_same_settings() {
    echo "-bs 1 -nt -fa"
    [ "$1" = adaptive ] && awk -v d="$(soxi -D "$2")" \
        'BEGIN { w = d + 2; if (w < 10) w = 10; f = int(w * 50 + 0.999); if (d > 28 || f > 1500) f = 0; print "-ac " f }'
    return 0
}

# start_dictate SHAPE MODEL_DIR SWITCH WINDOW: dictate running and focused on the test window's entry.
start_dictate() {
    : >"$work/dictate.out"
    rm -f "$work/dictate.pid"
    sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$work/dictate.pid" \
        env QUILLET_WHISPER_MODEL_DIR="$2" QUILLET_VOICE_DICTIONARY_PATH="$work/dictionary.txt" \
        QUILLET_VOICE_SETTINGS_PATH="$work/settings.txt" QUILLET_TRANSCRIBE_WHILE_SPEAKING="$3" QUILLET_WHISPER_ENCODER_WINDOW="$4" \
        /usr/bin/stdbuf -oL "$build/bin/quillet-voice" --verbose dictate --paste --model "$1" --no-hud --no-sound \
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
}
# Peak resident size of the running dictate process, in MB.
peak_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$dictate_pid/status"; }
stop_dictate() {
    kill -TERM "$dictate_pid"
    wait_for 20 sh -c "! kill -0 $dictate_pid 2>/dev/null" || { echo "dictate did not end" >&2; exit 1; }
    dictate_pid=
}

# run_cycles LENGTH: CYCLES utterances into the running dictate; appends one row a cycle to
# $work/rows-LENGTH: release-to-entry, asr, early audio, processor time, normalize, insert,
# release-to-paste (the columns `col` reads by number).
run_cycles() {
    local length=$1 i timing released changed entry asr norm insert early before after pasted
    : >"$work/rows-$length"
    for ((i = 1; i <= cycles; i++)); do
        local n=$(($(grep -c -- " -- capture " "$work/dictate.out" || true) + 1))
        # An empty entry each time: the window reports its whole text at every change.
        local cleared=$(($(grep -c -- " cleared plain" "$work/window.out" || true) + 1))
        echo "clear plain" >&3
        wait_for 10 lines_at_least "$work/window.out" " cleared plain" "$cleared" || { echo "the entry was not cleared" >&2; exit 1; }
        before=$(cpu_ms "$dictate_pid")
        key down
        wait_for 30 lines_at_least "$work/dictate.out" "\[context: " "$n" || { echo "no utterance started" >&2; exit 1; }
        paplay -d vmic "$work/$length.wav"
        # 0-20 ms more, at random: stopping the stream waits for the block of audio under way, so a
        # release at the same point of the stream's blocks every time (the utterance's length
        # fixes it) would add the same share of a block to every cycle of one length.
        sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", (r % 21) / 1000 }')"
        key up
        released=$(awk '$2 == "up" { t = $1 } END { print t }' "$work/keys.out")
        poll=0.5 wait_for 300 lines_at_least "$work/dictate.out" " -- capture " "$n" || {
            echo "no transcript:" >&2
            cat "$work/dictate.out" "$work/dictate.err" >&2
            exit 1
        }
        after=$(cpu_ms "$dictate_pid")
        timing=$(grep -- " -- capture " "$work/dictate.out" | sed -n "${n}p")
        # The timing line comes right after the insertion: the paste keystroke has gone out.
        pasted=$(ms "$(cut -d' ' -f1 <<<"$timing")" "$released")
        asr=$(sed 's/.*| asr \([0-9.]*\) ms.*/\1/' <<<"$timing")
        norm=$(sed 's/.*| normalize \([0-9.]*\) ms.*/\1/' <<<"$timing")
        insert=$(sed 's/.*| insert \([0-9.]*\) ms.*/\1/' <<<"$timing")
        early=$(grep -- "speech-end-to-text" "$work/dictate.out" | sed -n "${n}p" |
            sed -n 's/.* -- \([0-9.]*\) s of .*/\1/p')
        changed=$(awk -v r="$released" '$2 == "changed" && $3 == "plain" && $1 > r { print $1; exit }' "$work/window.out")
        [ -n "$changed" ] || { echo "the entry did not change ($length, cycle $i)" >&2; exit 1; }
        entry=$(ms "$changed" "$released")
        echo "$entry $asr ${early:-0} $((after - before)) $norm $insert $pasted" >>"$work/rows-$length"
    done
}

col() { awk -v c="$2" '{ print $c }' "$1" | median; }

# check LABEL VALUE LIMIT: "PASS" when VALUE <= LIMIT (both numbers), "MISS" otherwise.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { if (v != "-" && v + 0 <= l + 0) print "PASS"; else print "MISS" }'; }

# bench_shape SHAPE WINDOW SCRIPT: every length off and on, then the targets.
bench_shape() {
    local shape=$1 window=$2 script_mode=$3 tag="$1-$2-$3" switch flag length f
    echo
    echo "== $shape-shaped scripted model ($script_mode script), encoder window $window, $cycles cycles, medians"
    printf '%-6s %-4s %17s %17s %10s %10s %10s %16s %12s %8s\n' length tws release-to-entry release-to-paste asr \
        normalize insert \
        early-audio-s cpu-ms peak-MB
    for switch in $switches; do
        flag=0
        [ $switch = on ] && flag=1
        for length in $lengths; do
            # One dictate per model; with the fixed script every length shares it.
            if [ "$script_mode" = follows ] || [ -z "$dictate_pid" ]; then
                [ -n "$dictate_pid" ] && stop_dictate
                models="$work/models-$tag-$switch-$length"
                mkdir -p "$models"
                "$build/bin/make_test_model" --out "$models/ggml-$shape.bin" --shape "$shape" \
                    --sentence "$(script_for "$length" "$switch" "$script_mode")" >/dev/null
                start_dictate "$shape" "$models" "$flag" "$window"
            fi
            run_cycles "$length"
            f="$work/rows-$length"
            printf '%-6s %-4s %17s %17s %10s %10s %10s %16s %12s %8s\n' "$length" "$switch" "$(col "$f" 1)" \
                "$(col "$f" 7)" "$(col "$f" 2)" \
                "$(col "$f" 5)" "$(col "$f" 6)" "$(col "$f" 3)" "$(col "$f" 4)" "$(peak_mb)"
            cp "$f" "$work/result-$tag-$switch-$length"
        done
        stop_dictate
    done
    local cli_model cli_default cli_same
    r() { col "$work/result-$tag-$1-$2" "$3"; }
    have() { [ -f "$work/result-$tag-$1-$2" ]; }
    echo "targets ($shape, window $window, $script_mode script):"
    if have on 5s; then
        for length in 20s 60s; do
            have on $length || continue
            local q
            q=$(ratio "$(r on $length 1)" "$(r on 5s 1)")
            echo "  a  on: release-to-entry $length/5s = $q (limit 1.2) $(verdict "$q" 1.2);" \
                "release-to-paste $(ratio "$(r on $length 7)" "$(r on 5s 7)")"
        done
    fi
    cli_model="$work/models-$tag-cli"
    mkdir -p "$cli_model"
    "$build/bin/make_test_model" --out "$cli_model/m.bin" --shape "$shape" \
        --sentence "$(script_for 20s off "$script_mode")" >/dev/null
    : >"$work/cli-default"
    : >"$work/cli-same"
    # shellcheck disable=SC2046
    for ((i = 1; i <= cycles; i++)); do
        echo "$(whisper_cli "$cli_model/m.bin" "$work/20s.wav")" >>"$work/cli-default"
        echo "$(whisper_cli "$cli_model/m.bin" "$work/20s.wav" $(cli_same_settings "$window" "$work/20s.wav"))" \
            >>"$work/cli-same"
    done
    cli_default=$(median <"$work/cli-default")
    cli_same=$(median <"$work/cli-same")
    echo "     whisper-cli on the 20s audio: $cli_default ms with its defaults, $cli_same ms with our settings" \
        "($(cli_same_settings "$window" "$work/20s.wav" | tr '\n' ' '))"
    if have on 20s; then
        local q
        q=$(ratio "$(r on 20s 1)" "$cli_default")
        echo "  b  on: release-to-entry 20s / whisper-cli defaults = $q (limit 0.4) $(verdict "$q" 0.4);" \
            "against whisper-cli with our settings $(ratio "$(r on 20s 1)" "$cli_same")"
    fi
    if have off 5s && have on 5s; then
        local gain
        gain=$(awk -v a="$(r off 5s 1)" -v b="$(r on 5s 1)" 'BEGIN { printf "%.1f", a - b }')
        echo "  c  5s release-to-entry $(r off 5s 1) ms off, $(r on 5s 1) ms on: $gain ms shorter (at least 200)" \
            "$(awk -v g="$gain" 'BEGIN { print (g >= 200 ? "PASS" : "MISS") }')"
    fi
    for length in $lengths; do
        have off $length && have on $length || continue
        local q
        q=$(ratio "$(r on $length 4)" "$(r off $length 4)")
        echo "  d  $length processor time on/off = $(r on $length 4)/$(r off $length 4) ms = $q (limit 1.3)" \
            "$(verdict "$q" 1.3)"
    done
}

for script_mode in $script_modes; do
    for window in $windows; do
        for shape in $shapes; do bench_shape "$shape" "$window" "$script_mode"; done
    done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
