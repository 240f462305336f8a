# Sourced by the test scripts: starts a virtual X display (Xvfb) when there is
# none, so that tests and tools can open real windows, and stops it on exit.
# Xvfb picks a display number no other server holds and writes it back once it
# is ready: other test runs on the machine keep their own screens. TAVRIK_SCREEN
# sets its size and depth (1920x1080x24 unless told).
ensure_display() {
    if [ -z "${DISPLAY:-}" ]; then
        local ready number
        ready=$(mktemp -u)
        mkfifo "$ready"
        Xvfb -displayfd 3 -screen 0 "${TAVRIK_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
        xvfb_pid=$!
        number=$(timeout 20 head -n 1 "$ready" || true)
        rm -f "$ready"
        if [ -z "$number" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "display: FAIL (Xvfb did not start)" >&2
            return 1
        fi
        export DISPLAY=:$number
    fi
}

stop_display() {
    [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true
}
