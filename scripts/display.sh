# A virtual X display for Wine when there is none (sourced by the other scripts). The display
# itself comes from scripts/virtual_display.py, which the tests and the benchmark use too.
LC_XVFB_PID=""
start_display() {
    if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then return; fi
    local number pid
    read -r number pid < <(python3 "$(dirname "${BASH_SOURCE[0]}")/virtual_display.py" start) || return 1
    LC_XVFB_PID="$pid"
    export DISPLAY=":$number"
}
stop_display() {
    if [[ -n "$LC_XVFB_PID" ]]; then
        python3 "$(dirname "${BASH_SOURCE[0]}")/virtual_display.py" stop "$LC_XVFB_PID"
    fi
    LC_XVFB_PID=""
}
