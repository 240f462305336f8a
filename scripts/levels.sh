# Sourced by the scripts that judge audio by its level.
# rms_db FILE START [LENGTH]: the RMS level in dBFS of FILE from START
# (seconds) on, or of LENGTH seconds of it, to a tenth of a dB; -200 for
# digital silence.
rms_db() {
    sox -V1 "$1" -n trim "$2" ${3:+"$3"} stat 2>&1 \
        | awk '/RMS +amplitude/ { r = $3 } END { if (r > 0) printf "%.1f", 20 * log(r) / log(10); else print "-200" }'
}

# difference_peak A B: the largest sample of A minus B (0.000000 when the two
# hold the same samples; their headers, which hold the time they were
# written, aside); nothing when sox cannot read them.
difference_peak() {
    local difference
    difference=$(mktemp --suffix=.wav)
    if sox -V1 -m -v 1 "$1" -v -1 "$2" "$difference" 2> /dev/null; then
        sox -V1 "$difference" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'
    fi
    rm -f "$difference"
}
