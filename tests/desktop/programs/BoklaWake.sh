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
