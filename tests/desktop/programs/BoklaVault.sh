# The automatic backup: no window; run from the program folder, as cron starts it (no
# display), it writes an archive that opens with the installation's key and holds a whole dump.
rm -rf "$APP/UserData/AutoBackup"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$APP/BoklaVault" >>"$ART/BoklaVault.log" 2>&1 ||
    fail "BoklaVault: exit code $? on the desktop database without a display"
arc=$(ls "$APP"/UserData/AutoBackup/BoklaV7R1_??????????????.kzp7 2>/dev/null | head -1)
[ -n "$arc" ] || fail "BoklaVault: no archive in UserData/AutoBackup"
"$APP/BoklaUnpack" "$arc" 2>>"$ART/BoklaVault.log" | tail -c 200 | grep -q "PostgreSQL database dump complete" ||
    fail "BoklaVault: the archive holds no whole dump"
[ ! -e "$APP/tmpdbdataio" ] || fail "BoklaVault: the work folder was left"
# A second copy started while one runs ends at once (3) and writes nothing of its own.
"$APP/BoklaVault" >>"$ART/BoklaVault.log" 2>&1 &
first=$!
vault_busy() { [ -d "$APP/tmpdbdataio" ] || ! kill -0 "$first" 2>/dev/null; }
wait_until 60 vault_busy
if kill -0 "$first" 2>/dev/null; then
    rc=0
    timeout 30 "$APP/BoklaVault" >>"$ART/BoklaVault.log" 2>&1 || rc=$?
    # 0 only when the first had ended before the second took the name.
    [ "$rc" = 3 ] || { [ "$rc" = 0 ] && ! kill -0 "$first" 2>/dev/null; } ||
        fail "BoklaVault: a second copy during a backup gave $rc, not 3"
fi
wait "$first" || fail "BoklaVault: the first of two copies failed"
