# The TRC MARC import program: the login keypad first, then the import screen; a second start
# while it runs is refused with a box and ends.
tool_start TrcLoader
w=$(tool_window 60 "ログイン") || fail "TrcLoader: no login keypad within 60 s"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool type --delay 60 1234
xdotool key Return
tool_window 60 "TRC MARC取込" >/dev/null || fail "TrcLoader: no import screen after the login"
"$APP/TrcLoader" >>"$ART/TrcLoader-second.log" 2>&1 &
second=$!
box=
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ -z "$box" ] && kill -0 "$second" 2>/dev/null; do
    box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] || sleep 0.2
done
[ -n "$box" ] || fail "TrcLoader: a second start showed no refusal"
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
xdotool key Return
rc=0
wait "$second" || rc=$?
[ "$rc" -eq 1 ] || fail "TrcLoader: a second start was not refused (exit $rc)"
kill -0 "$TOOL_PID" 2>/dev/null || fail "TrcLoader: the first one ended when the second was refused"
