# The update tool: its window, then (no installation recorded here) the refusal; a second
# start while the first runs ends at once.
export BOKLA_INSTALL_ENTRY=$ART/no-installation
tool_start BoklaPatcher
tool_window 30 "Boklaバージョンアップツール Ver" >/dev/null || fail "BoklaPatcher: no window within 30 s"
w=$(tool_window 30 "情報") || fail "BoklaPatcher: no refusal without an installation"
timeout 10 "$APP/BoklaPatcher" >>"$ART/BoklaPatcher.log" 2>&1 || fail "BoklaPatcher: a second start did not end at once"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool key Return >/dev/null 2>&1 || true
end=$((SECONDS + 30))
while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$TOOL_PID" 2>/dev/null && fail "BoklaPatcher: the refusal did not end it"
unset BOKLA_INSTALL_ENTRY
