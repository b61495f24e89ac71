#!/bin/sh
# Times `quillet-voice transcribe` against the engine's own whisper-cli (built from the same
# whisper.cpp source) on the same generated scripted model, the same audio, the same sampling
# (greedy, best of 5: whisper-cli -bs 1), no timestamps (-nt, as our recogniser decodes) and the
# same thread count. Whole processes are timed, model loading included.
#
#   bench/pipeline.sh BUILD_DIR [THREADS] [SHAPES]
#
# Rows, for each shape (SHAPES defaults to "tiny.en base.en"):
#   5 s and 11 s of speech: our default settings against whisper-cli's defaults (flash attention
#     on, full encoder window); on 5 s also our adaptive encoder window against our default.
#   180 s: our chunked decode with the adaptive window against one engine call (--no-chunking).
#
# Environment: REPS (runs per program on the short files, default 3) and LONG_REPS (on the 180 s
# file, default 1); the median wall time and median peak memory are reported. The programs take
# turns, so a burst of load elsewhere hits them alike; still, compare figures from one run only.
#
# BUILD_DIR must hold bin/quillet-voice, bin/whisper-cli and bin/make_test_model
# (ninja -C BUILD_DIR quillet-voice whisper-cli make_test_model), preferably a release build.
set -eu

build=${1:?usage: bench/pipeline.sh BUILD_DIR [THREADS] [SHAPES]}
threads=${2:-$(nproc)}
[ "$threads" -gt 4 ] && threads=4
shapes=${3:-tiny.en base.en}
reps=${REPS:-3}
long_reps=${LONG_REPS:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
jfk="$here/deps/whisper.cpp/bindings/go/samples/jfk.wav"
# "Default" means the defaults, whatever the caller's environment says.
unset QUILLET_WHISPER_FLASH_ATTENTION QUILLET_WHISPER_ENCODER_WINDOW

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/models" "$work/home"

# 5 s: the start of the speech sample. 180 s: the sample repeated with sox.
/usr/bin/sox "$jfk" "$work/speech5.wav" trim 0 5
set -- "$jfk"
i=1
while [ $i -lt 17 ]; do set -- "$@" "$jfk"; i=$((i + 1)); done
/usr/bin/sox "$@" "$work/long.wav"
/usr/bin/sox "$work/long.wav" "$work/speech180.wav" trim 0 180
cp "$jfk" "$work/speech11.wav"

# measure CMD...: runs CMD under /usr/bin/time -v, prints "wall_s peak_kb cpu_s" (cpu: user +
# system, steadier than wall time when the machine is busy with other work).
measure() {
    /usr/bin/time -v "$@" >"$work/run.stdout" 2>"$work/run.stderr" || {
        echo "failed: $*" >&2
        cat "$work/run.stderr" >&2
        return 1
    }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/run.stderr" |
        awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/run.stderr")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$work/run.stderr")
    echo "$wall $rss $cpu"
}

# median FILE COLUMN
median() {
    sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

# Our binary with a private home and model cache: a script, so /usr/bin/time can run it (it
# replaces itself with the binary). The engine switches pass through from the environment.
ours="$work/ours"
cat >"$ours" <<SCRIPT
#!/bin/sh
HOME='$work/home' QUILLET_WHISPER_MODEL_DIR='$work/models' XDG_CONFIG_HOME= XDG_DATA_HOME= \\
    exec '$(cd "$build" && pwd)/bin/quillet-voice' "\$@"
SCRIPT
chmod +x "$ours"
adaptive="env QUILLET_WHISPER_ENCODER_WINDOW=adaptive $ours"

# run_set NAME N: runs the programs listed in $work/programs (one "tag command..." per line) N
# times in turn, then sets ${tag}_w, ${tag}_m and ${tag}_c to the medians.
run_set() {
    rm -f "$work"/*.times
    i=0
    while [ $i -lt "$2" ]; do
        while read -r tag cmd; do
            # shellcheck disable=SC2086 # the command is a word list on purpose
            measure $cmd >>"$work/$tag.times"
        done <"$work/programs"
        i=$((i + 1))
    done
    while read -r tag cmd; do
        eval "${tag}_w=\$(median \"\$work/$tag.times\" 1) ${tag}_m=\$(median \"\$work/$tag.times\" 2)" \
            "${tag}_c=\$(median \"\$work/$tag.times\" 3)"
    done <"$work/programs"
}

row() { printf '%-8s %-6s %-46s %8s %10s %8s\n' "$shape" "$1" "$2" "$3" "$4" "$5"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-6s %-46s %8s %10s %8s\n' shape audio program wall_s peak_kb cpu_s
for shape in $shapes; do
    # A 22-word sentence, as long as the speech sample's.
    "$build/bin/make_test_model" --shape "$shape" --out "$work/models/ggml-$shape.bin" \
        --sentence "And so my fellow Americans ask not what your country can do for you ask what you can do for your country today"
    model="$work/models/ggml-$shape.bin"
    cli="$build/bin/whisper-cli -m $model -bs 1 -t $threads -np -nt -f"
    ourt="transcribe --model $shape --no-dictionary"

    for secs in 5 11; do
        audio="$work/speech$secs.wav"
        {
            echo "ours $ours $ourt $audio"
            echo "cli $cli $audio"
            if [ "$secs" = 5 ]; then echo "adaptive $adaptive $ourt $audio"; fi
        } >"$work/programs"
        run_set short "$reps"
        row "${secs}s" "quillet-voice transcribe (defaults)" "$ours_w" "$ours_m" "$ours_c"
        row "${secs}s" "whisper-cli -bs 1 -nt -t $threads (its defaults)" "$cli_w" "$cli_m" "$cli_c"
        row "${secs}s" "  ratio ours / whisper-cli" "$(ratio "$ours_w" "$cli_w")" "$(ratio "$ours_m" "$cli_m")" \
            "$(ratio "$ours_c" "$cli_c")"
        if [ "$secs" = 5 ]; then
            row "${secs}s" "quillet-voice transcribe, adaptive window" "$adaptive_w" "$adaptive_m" "$adaptive_c"
            row "${secs}s" "  ratio adaptive / defaults" "$(ratio "$adaptive_w" "$ours_w")" \
                "$(ratio "$adaptive_m" "$ours_m")" "$(ratio "$adaptive_c" "$ours_c")"
        fi
    done

    audio="$work/speech180.wav"
    {
        echo "chunked $adaptive $ourt $audio"
        echo "single $ours $ourt --no-chunking $audio"
    } >"$work/programs"
    run_set long "$long_reps"
    row 180s "quillet-voice transcribe, adaptive (windows)" "$chunked_w" "$chunked_m" "$chunked_c"
    row 180s "quillet-voice transcribe --no-chunking" "$single_w" "$single_m" "$single_c"
    row 180s "  ratio chunked adaptive / single-shot" "$(ratio "$chunked_w" "$single_w")" \
        "$(ratio "$chunked_m" "$single_m")" "$(ratio "$chunked_c" "$single_c")"
done
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
