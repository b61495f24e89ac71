#!/bin/sh
# Times `quillet-voice transcribe` against the engine's own whisper-cli (built from the same
# whisper.cpp source) on the same generated tiny.en-shaped scripted model, the same audio, the
# same sampling (greedy: whisper-cli -bs 1) and the same thread count. Prints wall time and peak
# memory for both, and their ratios. The machine may be shared: treat one run as orientation.
#
#   bench/pipeline.sh BUILD_DIR [THREADS]
#
# BUILD_DIR must hold bin/quillet-voice, bin/whisper-cli and bin/make_test_model
# (ninja -C BUILD_DIR quillet-voice whisper-cli make_test_model).
set -eu

build=${1:?usage: bench/pipeline.sh BUILD_DIR [THREADS]}
threads=${2:-$(nproc)}
[ "$threads" -gt 4 ] && threads=4
here=$(cd "$(dirname "$0")/.." && pwd)
jfk="$here/deps/whisper.cpp/bindings/go/samples/jfk.wav"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/models" "$work/home"

# A 22-word sentence, as long as the speech sample's.
"$build/bin/make_test_model" --shape tiny.en --out "$work/models/ggml-tiny.en.bin" \
    --sentence "And so my fellow Americans ask not what your country can do for you ask what you can do for your country today"

# 180 s: the speech sample repeated with sox.
set -- "$jfk"
i=1
while [ $i -lt 17 ]; do set -- "$@" "$jfk"; i=$((i + 1)); done
/usr/bin/sox "$@" "$work/long.wav"
/usr/bin/sox "$work/long.wav" "$work/long180.wav" trim 0 180

# measure NAME OUT CMD...: runs CMD under /usr/bin/time -v, prints "wall_s peak_kb".
measure() {
    out=$1
    shift
    /usr/bin/time -v "$@" >"$out.stdout" 2>"$out.stderr"
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out.stderr" |
        awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out.stderr")
    echo "$wall $rss"
}

printf '%-12s %-28s %10s %12s\n' audio program wall_s peak_kb
for audio in "$jfk" "$work/long180.wav"; do
    name=$(basename "$audio")
    ours=$(HOME="$work/home" QUILLET_WHISPER_MODEL_DIR="$work/models" XDG_CONFIG_HOME= XDG_DATA_HOME= \
        measure "$work/ours" "$build/bin/quillet-voice" transcribe --model tiny.en --no-dictionary "$audio")
    theirs=$(measure "$work/cli" "$build/bin/whisper-cli" -m "$work/models/ggml-tiny.en.bin" -f "$audio" \
        -bs 1 -t "$threads" -np)
    set -- $ours
    ow=$1 orss=$2
    set -- $theirs
    tw=$1 trss=$2
    printf '%-12s %-28s %10s %12s\n' "$name" "quillet-voice transcribe" "$ow" "$orss"
    printf '%-12s %-28s %10s %12s\n' "$name" "whisper-cli -bs 1 -t $threads" "$tw" "$trss"
    awk -v a="$ow" -v b="$tw" -v c="$orss" -v d="$trss" -v n="$name" \
        'BEGIN { printf "%-12s ratio ours/whisper-cli: wall %.2f, peak memory %.2f\n", n, a / b, c / d }'
done
