# The online-catalogue sync tool has no window: it is run from the program folder on the
# demo database with the sync switch on. A second start while a run waits on the service
# ends at once; a run whose service refuses connections ends with 0 and leaves every
# holding flagged.
. "$ROOT/scripts/settings.sh"
sync_ini=$APP/BOKLALogin.ini
sync_listen=$ART/sync-listener
: > "$sync_listen.accepted"
# A service that takes connections and never answers.
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    c, _ = s.accept(); held.append(c)
    open(sys.argv[2], "a").write("accepted\n")
' "$sync_listen.port" "$sync_listen.accepted" &
SYNC_LISTENER=$!
for _ in $(seq 1 100); do [ -s "$sync_listen.port" ] && break; sleep 0.1; done
sync_port=$(cat "$sync_listen.port")
set_ini "$sync_ini" Luncher Sync_m30 On
set_ini "$sync_ini" Luncher SyncServiceHost "http://127.0.0.1:$sync_port"
psql_tosho "update m_network set sync3_uri = 'http://127.0.0.1:$sync_port/dbsync4/dbsync4.php'" >/dev/null
psql_tosho "update book_local set sync_flg = 1 where valid_flg = 1" >/dev/null
sync_flagged=$(psql_tosho "select count(*) from book_local where sync_flg = 1")
: > "$APP/DbSyncSize_99.txt"

tool_start OpalixDbSync
end=$((SECONDS + 60))
until [ -s "$sync_listen.accepted" ]; do
    [ $SECONDS -lt $end ] || { kill "$SYNC_LISTENER" 2>/dev/null; fail "OpalixDbSync: no request to the service within 60 s"; }
    sleep 0.2
done
rc=0
timeout 30 "$APP/OpalixDbSync" >>"$ART/OpalixDbSync-second.log" 2>&1 || rc=$?
[ "$rc" = 0 ] || { kill "$SYNC_LISTENER" 2>/dev/null; fail "OpalixDbSync: the second start ended with $rc"; }
[ "$(wc -l < "$sync_listen.accepted")" = 1 ] || { kill "$SYNC_LISTENER" 2>/dev/null; fail "OpalixDbSync: the second start reached the service"; }
tool_stop
kill "$SYNC_LISTENER" 2>/dev/null || true
wait "$SYNC_LISTENER" 2>/dev/null || true

# A service that refuses connections: the run (started without a display, as an autostart
# entry may) ends, the marker of a failed authentication is removed, nothing is unflagged.
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 "$APP/OpalixDbSync" >>"$ART/OpalixDbSync.log" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "OpalixDbSync: a run against a closed port ended with $rc"
[ ! -e "$APP/DbSyncSize_99.txt" ] || fail "OpalixDbSync: the run did not reach its holdings pass"
[ "$(psql_tosho "select count(*) from book_local where sync_flg = 1")" = "$sync_flagged" ] ||
    fail "OpalixDbSync: holdings lost their flags although nothing was sent"
set_ini "$sync_ini" Luncher Sync_m30 Off
