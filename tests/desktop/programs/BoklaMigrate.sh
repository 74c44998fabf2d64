# The data converter: the login keypad, then its window; a second start while it is open is
# refused with a message and ends, the first one going on.
tool_start BoklaMigrate
w=$(tool_window 60 "ログイン") || fail "BoklaMigrate: no login keypad within 60 s"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool type --delay 60 1234
xdotool key Return
tool_window 60 "Boklaデータ変換" >/dev/null || fail "BoklaMigrate: no window after the login"
"$APP/BoklaMigrate" >>"$ART/BoklaMigrate-second.log" 2>&1 &
second=$!
box=
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ -z "$box" ]; do
    box=$(xdotool search --onlyvisible --pid "$second" 2>/dev/null | head -1 || true)
    kill -0 "$second" 2>/dev/null || break
    [ -n "$box" ] || sleep 0.2
done
[ -n "$box" ] || fail "BoklaMigrate: a second start showed no message"
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
xdotool key Return
end=$((SECONDS + 30))
while kill -0 "$second" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$second" 2>/dev/null && { kill "$second"; fail "BoklaMigrate: a second start did not end after its message"; }
wait "$second" && fail "BoklaMigrate: a second start ended as a success"
kill -0 "$TOOL_PID" 2>/dev/null || fail "BoklaMigrate: the first one ended with the second start"
