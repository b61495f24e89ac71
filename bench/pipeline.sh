#!/bin/sh
# Times `quillet-voice transcribe` against the engine's own whisper-cli (built from the same
# whisper.cpp source) on the same generated scripted model, the same audio, the same sampling
# (greedy, best of 5: whisper-cli -bs 1) and the same thread count.
#
# Our recogniser loads the model with flash attention off, so the like-for-like comparison is
# against `whisper-cli -nfa -nt` (flash attention off, no timestamps). whisper-cli's defaults
# (flash attention on) are timed too, for reference only.
#
#   bench/pipeline.sh BUILD_DIR [THREADS] [SHAPES]
#
# SHAPES defaults to "tiny.en base.en". Environment: REPS (runs per program on the 11 s sample,
# default 3) and LONG_REPS (on the 180 s file, default 1); the median wall time and median peak
# memory are reported. The machine may be shared: compare figures from one run only.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/models" "$work/home"

# 180 s: the speech sample repeated with sox.
set -- "$jfk"
i=1
while [ $i -lt 17 ]; do set -- "$@" "$jfk"; i=$((i + 1)); done
/usr/bin/sox "$@" "$work/long.wav"
/usr/bin/sox "$work/long.wav" "$work/long180.wav" trim 0 180

# measure OUT CMD...: runs CMD under /usr/bin/time -v, prints "wall_s peak_kb".
measure() {
    out=$1
    shift
    /usr/bin/time -v "$@" >"$out.stdout" 2>"$out.stderr"
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out.stderr" |
        awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out.stderr")
    echo "$wall $rss"
}

# median FILE COLUMN
median() {
    sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

# Our binary with a private home and model cache: a script, so /usr/bin/time can run it (it
# replaces itself with the binary).
ours="$work/ours"
cat >"$ours" <<SCRIPT
#!/bin/sh
HOME='$work/home' QUILLET_WHISPER_MODEL_DIR='$work/models' XDG_CONFIG_HOME= XDG_DATA_HOME= \\
    exec '$(cd "$build" && pwd)/bin/quillet-voice' "\$@"
SCRIPT
chmod +x "$ours"

printf '%-8s %-12s %-34s %10s %12s\n' shape audio program wall_s peak_kb
for shape in $shapes; do
    # A 22-word sentence, as long as the speech sample's.
    "$build/bin/make_test_model" --shape "$shape" --out "$work/models/ggml-$shape.bin" \
        --sentence "And so my fellow Americans ask not what your country can do for you ask what you can do for your country today"
    model="$work/models/ggml-$shape.bin"

    for audio in "$jfk" "$work/long180.wav"; do
        name=$(basename "$audio")
        n=$reps
        [ "$audio" = "$jfk" ] || n=$long_reps
        rm -f "$work"/*.times
        i=0
        # The programs take turns, so a burst of load elsewhere hits them alike.
        while [ $i -lt "$n" ]; do
            measure "$work/run" "$ours" transcribe --model "$shape" --no-dictionary "$audio" >>"$work/chunked.times"
            measure "$work/run" "$ours" transcribe --model "$shape" --no-dictionary --no-chunking "$audio" \
                >>"$work/single.times"
            measure "$work/run" "$build/bin/whisper-cli" -m "$model" -f "$audio" -bs 1 -t "$threads" -np -nfa -nt \
                >>"$work/cli.times"
            measure "$work/run" "$build/bin/whisper-cli" -m "$model" -f "$audio" -bs 1 -t "$threads" -np -nt \
                >>"$work/clifa.times"
            i=$((i + 1))
        done
        for t in chunked single cli clifa; do
            eval "${t}_w=\$(median \"\$work/$t.times\" 1) ${t}_m=\$(median \"\$work/$t.times\" 2)"
        done
        row() { printf '%-8s %-12s %-34s %10s %12s\n' "$shape" "$name" "$1" "$2" "$3"; }
        row "quillet-voice transcribe" "$chunked_w" "$chunked_m"
        row "quillet-voice transcribe --no-chunking" "$single_w" "$single_m"
        row "whisper-cli -bs 1 -nfa -t $threads" "$cli_w" "$cli_m"
        row "whisper-cli -bs 1 -t $threads (flash)" "$clifa_w" "$clifa_m"
        awk -v cw="$chunked_w" -v cm="$chunked_m" -v sw="$single_w" -v sm="$single_m" -v tw="$cli_w" \
            -v tm="$cli_m" -v s="$shape" -v n="$name" 'BEGIN {
                printf "%-8s %-12s ratio to whisper-cli -nfa: default wall %.2f mem %.2f; --no-chunking wall %.2f mem %.2f\n",
                    s, n, cw / tw, cm / tm, sw / tw, sm / tm
                printf "%-8s %-12s chunked / single-shot cost: %.2f\n", s, n, cw / sw
            }'
        # Where the time goes, from one more run of the default path.
        "$ours" --verbose transcribe --model "$shape" --no-dictionary "$audio" 2>&1 >/dev/null |
            sed -n 's/^  \(model load\|decode\|asr\|normalize\)/    \1/p'
    done
done
