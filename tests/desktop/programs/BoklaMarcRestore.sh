# The MARC database restore: its window from the program folder, recognised as installed;
# a second start while the window is open ends at once.
printf '%s\n' "$APP" > "$ART/install-root"
export BOKLA_INSTALL_ENTRY=$ART/install-root
tool_start BoklaMarcRestore
tool_window 60 "Bokla V7 MarcDBリストア" >/dev/null || fail "BoklaMarcRestore: no window within 60 s"
rc=0
timeout 30 "$APP/BoklaMarcRestore" >>"$ART/BoklaMarcRestore-second.log" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "BoklaMarcRestore: the second start did not end at once ($rc)"
unset BOKLA_INSTALL_ENTRY
