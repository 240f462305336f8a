# Sourced by the scripts that judge audio by its level.
# rms_db FILE START [LENGTH]: the RMS level in dBFS of FILE from START
# (seconds) on, or of LENGTH seconds of it, to a tenth of a dB; -200 for
# digital silence.
rms_db() {
    sox -V1 "$1" -n trim "$2" ${3:+"$3"} stat 2>&1 \
        | awk '/RMS +amplitude/ { r = $3 } END { if (r > 0) printf "%.1f", 20 * log(r) / log(10); else print "-200" }'
}
