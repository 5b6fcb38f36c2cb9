# A virtual X display for Wine when there is none (sourced by the other scripts).
LC_XVFB_PID=""
start_display() {
    if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then return; fi
    local n=99
    while [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    LC_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$n" ]] && return; sleep 0.05; done
    echo "could not start Xvfb" >&2
    return 1
}
stop_display() {
    if [[ -n "$LC_XVFB_PID" ]]; then kill "$LC_XVFB_PID" 2>/dev/null || true; wait "$LC_XVFB_PID" 2>/dev/null || true; fi
    LC_XVFB_PID=""
}
