# The installer start: it starts only the installed update tool; with no installation
# recorded it says so itself and ends without starting anything.
export BOKLA_INSTALL_ENTRY=$ART/no-installation
tool_start BoklaWake
w=$(tool_window 30 "情報") || fail "BoklaWake: no refusal without an installation"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool key Return >/dev/null 2>&1 || true
end=$((SECONDS + 30))
while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$TOOL_PID" 2>/dev/null && fail "BoklaWake: did not end after its refusal"
xdotool search --onlyvisible --name "^Boklaバージョンアップツール Ver" >/dev/null 2>&1 && fail "BoklaWake: started an update tool without an installation"
unset BOKLA_INSTALL_ENTRY
# With the installation recorded, it starts the installed update tool on its own folder (no
# cabinet there: the tool says so after its checks; a question about running programs is
# answered with its default No) and ends after it.
printf '%s\n' "$APP" > "$ART/install-root"
export BOKLA_INSTALL_ENTRY=$ART/install-root
tool_start BoklaWake
end=$((SECONDS + 60))
w=
while [ -z "$w" ] && [ $SECONDS -lt $end ]; do
    w=$(xdotool search --onlyvisible --name "^Boklaバージョンアップツール Ver" 2>/dev/null | head -1 || true)
    sleep 0.3
done
[ -n "$w" ] || fail "BoklaWake: the installed update tool did not start"
while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do
    for m in $(xdotool search --onlyvisible --name "^(情報|警告|確認)$" 2>/dev/null || true); do
        xdotool windowactivate --sync "$m" >/dev/null 2>&1 || true
        xdotool key Return >/dev/null 2>&1 || true
    done
    sleep 0.3
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "BoklaWake: did not end after the update tool"
unset BOKLA_INSTALL_ENTRY
