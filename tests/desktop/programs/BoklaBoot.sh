# The logon program: its small window during the configured wait; a second start while it
# runs ends at once; then it starts the launcher, or says that the launcher is missing.
boot_ini=$APP/BOKLALogin.ini
cp "$boot_ini" "$ART/BOKLALogin.ini.before-boot"
printf '[Luncher]\nStartupWait=6\n' >> "$boot_ini"
tool_start BoklaBoot
tool_window 30 "Bokla運行管理プログラム準備中" >/dev/null || fail "BoklaBoot: no window within 30 s"
timeout 10 "$APP/BoklaBoot" >>"$ART/BoklaBoot.log" 2>&1 || fail "BoklaBoot: a second start did not end at once"
# The message about the missing launcher is confirmed as a person does.
end=$((SECONDS + 60))
while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do
    w=$(tool_window 1 "情報" || true)
    if [ -n "$w" ]; then
        xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
        xdotool key Return >/dev/null 2>&1 || true
    fi
    sleep 0.3
done
kill -0 "$TOOL_PID" 2>/dev/null && fail "BoklaBoot: still running after its sequence"
# A launcher it started from the folder is ended again, with a main program the launcher
# started (the test's own main program was closed before the separate programs); only then
# are the settings put back, since the launcher writes them as it starts.
started=$( (pgrep -x -f "$APP/BoklaPilot"; pgrep -x -f "$APP/BoklaDesk") || true)
for p in $started; do kill "$p" 2>/dev/null || true; done
gone() { local p; for p in $started; do kill -0 "$p" 2>/dev/null && return 1; done; return 0; }
wait_until 30 gone || fail "BoklaBoot: the launcher it started did not end"
cp "$ART/BOKLALogin.ini.before-boot" "$boot_ini"
