#!/bin/sh
# Makes the silence guard's test inputs (silence, room noise at several levels, a key tap, espeak-ng
# speech at normal and low volume) and measures both candidate rules on them.
#
#   bench/voice_activity.sh BUILD_DIR
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fmt="-r 16000 -c 1 -b 16"
sox -n $fmt "$work/silence.wav" trim 0 2
sox -n $fmt "$work/tap_0.15s_silence.wav" trim 0 0.15
for level in 0.002 0.01 0.03 0.1; do
    sox -n $fmt "$work/brown_$level.wav" synth 3 brownnoise vol $level
    sox -n $fmt "$work/pink_$level.wav" synth 3 pinknoise vol $level
    sox -n $fmt "$work/white_$level.wav" synth 3 whitenoise vol $level
done
# A key click: 5 ms of a loud decaying burst in 300 ms of faint noise.
sox -n $fmt "$work/click.wav" synth 0.005 whitenoise vol 0.5 fade 0 0.005 0.004 pad 0.1 0.2
sox -n $fmt "$work/hum.wav" synth 3 sine 50 vol 0.05
sox -n $fmt "$work/fan.wav" synth 3 brownnoise vol 0.05 synth 3 sine mix 120 vol 0.5
espeak-ng -w "$work/speech_raw.wav" "please schedule the meeting for tomorrow at noon"
sox "$work/speech_raw.wav" $fmt "$work/speech.wav"
sox "$work/speech_raw.wav" $fmt "$work/speech_low_-30dB.wav" vol -30dB
sox "$work/speech_raw.wav" $fmt "$work/speech_low_-40dB.wav" vol -40dB
espeak-ng -w "$work/yes_raw.wav" "yes"
espeak-ng -w "$work/no_raw.wav" "no"
sox "$work/no_raw.wav" $fmt "$work/word_no.wav"
rm "$work/no_raw.wav"
sox "$work/yes_raw.wav" $fmt "$work/word_yes.wav"
sox "$work/speech_raw.wav" $fmt "$work/speech_in_pink.wav"
sox -n $fmt "$work/pink_bed.wav" synth 4 pinknoise vol 0.03
sox -m "$work/speech_in_pink.wav" "$work/pink_bed.wav" "$work/speech_over_noise.wav"
rm "$work/speech_raw.wav" "$work/yes_raw.wav" "$work/speech_in_pink.wav"
"$build/bench/voice_activity_measure" "$work"/*.wav
