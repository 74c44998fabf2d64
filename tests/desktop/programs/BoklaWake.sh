# The installer start: as the administrator it starts the update tool beside it and ends
# after it (the update tool refuses here: no installation is recorded).
export BOKLA_INSTALL_ENTRY=$ART/no-installation
tool_start BoklaWake
end=$((SECONDS + 60))
w=
while [ -z "$w" ] && [ $SECONDS -lt $end ]; do
    w=$(xdotool search --onlyvisible --name "^Boklaバージョンアップツール Ver" 2>/dev/null | head -1 || true)
    sleep 0.3
done
[ -n "$w" ] || fail "BoklaWake: the update tool did not start"
# The update tool's refusal, confirmed; then both end.
while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do
    for m in $(xdotool search --onlyvisible --name "^情報$" 2>/dev/null || true); do
        xdotool windowactivate --sync "$m" >/dev/null 2>&1 || true
        xdotool key Return >/dev/null 2>&1 || true
    done
    sleep 0.3
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "BoklaWake: did not end after the update tool"
unset BOKLA_INSTALL_ENTRY
