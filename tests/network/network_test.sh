#!/bin/sh
# A school's network in network namespaces: the server (scripts/pg-server) and two
# workstations (scripts/workstation) on a bridge, and one host outside the allowed network.
# A loan made on workstation A is seen on B at once and B cannot lend the copy again; the
# server refuses a wrong password, a connection without TLS, the superuser over the network
# and the outside host. The outside host also plays the remote services at their worst: an
# inter-library-loan server that trickles (the lending gives up within its time, and B's scan
# meanwhile is answered within 2 s) and an online catalogue that floods (the sync pass stays
# small, logs why and gives its lock back). Every address lives inside the namespaces made here.
#   network_test.sh SOURCE_DIR NET_COUNTER BOKLA_VERSIONUP BOKLA_PASSWD NET_PEERS
# Exit 77 (skipped) where namespaces cannot be made.
set -eu
SRC=$1
COUNTER=$2
VERSIONUP=$3
PASSWD=$4
PEERS=$5
SKIP=77

skip() { echo "network test SKIPPED: $*"; exit $SKIP; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "iproute2 (ip) is not installed"

P=bkn$$
NS_BR=$P-br
NS_SRV=$P-srv
NS_A=$P-wsa
NS_B=$P-wsb
NS_OUT=$P-out
NET=10.231.84
SRV=$NET.1
ALLOW=$NET.0/25
PORT=5544
TMP=$(mktemp -d)
chmod 755 "$TMP"
. "$(dirname "$0")/netns.sh"
host_on_bridge "$NS_SRV" srv "$SRV"
host_on_bridge "$NS_A" wsa "$NET.11"
host_on_bridge "$NS_B" wsb "$NET.12"
host_on_bridge "$NS_OUT" out "$NET.200"

fails=0
check() {  # name, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: expected '$2', got '$3'"
        fails=$((fails + 1))
    fi
}
# psql in a namespace with nothing of this machine's environment; the password reaches it
# through the environment only, never a command line.
ns_psql() {  # namespace, password, psql arguments
    ns=$1; pw=$2; shift 2
    (for v in $(env | sed -n 's/^\(PG[A-Z]*\)=.*/\1/p'); do unset "$v"; done
     export PGPASSWORD="$pw" PGCONNECT_TIMEOUT=10
     ip netns exec "$ns" psql -X -tA "$@")
}
# Whether the output of a refused connection names the reason expected.
refused() {  # name, pattern, namespace, conninfo, password
    out=$(ns_psql "$3" "$5" "$4" -c "select 'connected'" 2>&1 || true)
    if printf '%s' "$out" | grep -q "$2"; then
        echo "ok   $1"
    else
        echo "FAIL $1: $out"
        fails=$((fails + 1))
    fi
}

# The server: a fresh cluster, opened to the first half of the network, with a school's data.
srv "$SRC/scripts/pg-local" start >/dev/null
srv "$SRC/scripts/pg-server" setup --allow "$ALLOW" > "$TMP/setup.out"
# The password the set-up made and printed once, for the workstations.
PW=$(sed -n 's/^pg-server: the password of the role bokla for the workstations: //p' "$TMP/setup.out")
check "set-up prints the password it made" "$(srv "$SRC/scripts/pg-local" password)" "$PW"
srv "$SRC/scripts/pg-local" createdb tosho
srv "$SRC/scripts/pg-local" psql -d tosho -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name, user_name_yomi,
                    up_date, zaigaku_flg, valid_flg, student_no)
values ('001', 'B9000001', '01', '007', '1', 1, 1, '利用者甲', 'リヨウシャコウ', '2026-04-01', 1, 1, '9000001'),
       ('001', 'B9000002', '01', '007', '1', 2, 2, '利用者乙', 'リヨウシャオツ', '2026-04-01', 1, 1, '9000002');
insert into book (book_id, title1, title1_yomi, valid_flg) values (990001, 'ネットワークの本', 'ネットワークノホン', 1);
insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark, rece_date, price, ren_id,
                        open_flg, lost_id, unknown_flg, label_str)
values ('001', '39990001', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L1');
SQL
check "server flushes every commit" on "$(srv "$SRC/scripts/pg-local" superpsql -d postgres -tAc 'show fsync')"

# Two workstations: program folders with no database, reaching the server and verifying it
# with the certificate set-up made; a third folder holds another server's certificate; the
# outside host gets a folder too.
srv "$SRC/scripts/pg-server" certificate > "$TMP/server.crt"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=$SRV" -addext "subjectAltName=IP:$SRV" \
    -keyout "$TMP/other.key" -out "$TMP/other.crt" >/dev/null 2>&1
for ws in wsa:server wsb:server wsc:other out:server; do
    dir=$TMP/${ws%%:*}
    # The folder's own program keeps the server's password in its settings.
    mkdir -p "$dir"
    cp "$PASSWD" "$dir/"
    printf '%s\n' "$PW" | BOKLA_PGPORT=$PORT "$SRC/scripts/workstation" "$SRV:$PORT" --prefix "$dir" \
        --certificate "$TMP/${ws#*:}.crt" >/dev/null
done
check "a workstation's folder has the counter's sounds" 6 "$(grep -c '^Sound\(Rent\|Rtn\)\(BarCd\|Normal\|Other\)=' "$TMP/wsa/BOKLALogin.ini")"
counter() {  # namespace, folder, arguments
    ns=$1; dir=$2; shift 2
    in_ns "$ns" env -u PGHOST -u PGPORT -u PGUSER -u PGPASSFILE -u PGPASSWORD BOKLA_HOME="$dir" ODBCSYSINI="$dir/odbc" ODBCINI="$dir/odbc/odbc.ini" \
        QT_QPA_PLATFORM=offscreen "$COUNTER" "$@"
}

check "the start-up test from a workstation" connected "$(counter "$NS_A" "$TMP/wsa" probe)"
# A restore's load from a workstation: psql logs in over TLS as the load role, checking the
# server's certificate as the folder's data source does, into the work database it made.
cp "$(dirname "$VERSIONUP")/BoklaUnpack" "$TMP/wsa/"
printf '%s\n' "SET client_min_messages = warning;" "CREATE TABLE public.t (a integer);" "COPY public.t (a) FROM stdin;" 7 '\.' \
    "--" "-- PostgreSQL database dump complete" "--" > "$TMP/ws.sql"
check "a workstation's restore loads into the work database" restored "$(counter "$NS_A" "$TMP/wsa" restore "$TMP/ws.sql" tosho toshotmp)"
check "the loaded table is the load role's" "bokla_load:7" \
    "$(srv "$SRC/scripts/pg-local" psql -d toshotmp -tAc "select tableowner || ':' || (select a from public.t) from pg_tables where tablename = 't'")"
case "$(counter "$NS_A" "$TMP/wsc" probe)" in
    "refused 90062 "*) echo "ok   a workstation with another server's certificate is refused, and told why" ;;
    *) echo "FAIL another certificate: $(counter "$NS_A" "$TMP/wsc" probe)"; fails=$((fails + 1)) ;;
esac
case "$(counter "$NS_OUT" "$TMP/out" probe)" in
    "refused 90061 "*) echo "ok   a PC outside the allowed network is told it is not allowed" ;;
    *) echo "FAIL outside PC: $(counter "$NS_OUT" "$TMP/out" probe)"; fails=$((fails + 1)) ;;
esac
if counter "$NS_A" "$TMP/wsc" lend B9000001 39990001 >/dev/null 2>&1; then
    echo "FAIL a workstation with another certificate lent a book"; fails=$((fails + 1))
else
    echo "ok   a workstation with another certificate cannot lend"
fi
# A fake server on workstation A's own loopback that has no TLS and asks for the password in
# clear (PostgreSQL's protocol: 'N' to the TLS request, then AuthenticationCleartextPassword).
FAKE=5599
in_ns "$NS_A" python3 - "$TMP/fake.out" "$FAKE" <<'PY' &
import socket, struct, sys
out, port = sys.argv[1], int(sys.argv[2])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(8)
open(out + ".ready", "w").close()
s.settimeout(60)
got = "no password"
try:
    while True:
        c, _ = s.accept()
        c.settimeout(10)
        try:
            while True:
                head = c.recv(8)
                if len(head) < 8:
                    break
                n, code = struct.unpack("!ii", head)
                rest = c.recv(n - 8) if n > 8 else b""
                if code in (80877103, 80877104):  # TLS or GSS encryption asked: none here
                    c.sendall(b"N")
                    continue
                c.sendall(b"R" + struct.pack("!ii", 8, 3))
                if c.recv(1) == b"p":
                    got = "password received"
                break
        except OSError:
            pass
        c.close()
        with open(out, "w") as f:
            f.write(got + "\n")
except socket.timeout:
    pass
PY
fake_pid=$!
for i in $(seq 100); do [ -f "$TMP/fake.out.ready" ] && break; sleep 0.1; done
mkdir -p "$TMP/fk"
cp "$PASSWD" "$TMP/fk/"
printf '%s\n' "$PW" | BOKLA_PGPORT=$FAKE "$SRC/scripts/workstation" "127.0.0.1:$FAKE" --prefix "$TMP/fk" \
    --certificate "$TMP/server.crt" >/dev/null
case "$(counter "$NS_A" "$TMP/fk" probe)" in
    "refused 90062 "*) echo "ok   a server without TLS asking for the password in clear is refused, and told why" ;;
    *) echo "FAIL fake server: $(counter "$NS_A" "$TMP/fk" probe)"; fails=$((fails + 1)) ;;
esac
check "the fake server got no password" "no password" "$(cat "$TMP/fake.out" 2>/dev/null || echo 'never reached')"
kill "$fake_pid" 2>/dev/null || true
wait "$fake_pid" 2>/dev/null || true

check "copy free before the loan" free "$(counter "$NS_B" "$TMP/wsb" state 39990001)"
lent=$(counter "$NS_A" "$TMP/wsa" lend B9000001 39990001)
case "$lent" in lent\ *) echo "ok   loan on workstation A ($lent)" ;; *) echo "FAIL loan on workstation A: $lent"; fails=$((fails + 1)) ;; esac
check "workstation B sees the loan at once" "lent B9000001" "$(counter "$NS_B" "$TMP/wsb" state 39990001)"
again=$(counter "$NS_B" "$TMP/wsb" lend B9000002 39990001)
case "$again" in
    refused*00195*) echo "ok   workstation B may not lend the copy again ($again)" ;;
    *) echo "FAIL workstation B lends a lent copy: $again"; fails=$((fails + 1)) ;;
esac
check "one open loan of the copy" 1 "$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc \
    "select count(*) from rental where accn = '39990001' and return_date is null")"

# The remote services at their worst, on the outside host; the workstations reach them over
# the bridge as they would the internet.
srv "$SRC/scripts/pg-local" psql -d tosho -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
update m_library set license_key = 'S001', passwd = 'pw', accnsize = 8 where id = '001';
insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark, rece_date, price, ren_id,
                        open_flg, lost_id, unknown_flg, label_str, sync_flg)
values ('001', '39990011', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L11', 1),
       ('001', '39990012', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L12', 1),
       ('001', '39990013', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L13', 1);
SQL
peers() {  # namespace, folder, arguments
    ns=$1; dir=$2; shift 2
    in_ns "$ns" env -u PGHOST -u PGPORT -u PGUSER -u PGPASSFILE -u PGPASSWORD BOKLA_HOME="$dir" ODBCSYSINI="$dir/odbc" \
        ODBCINI="$dir/odbc/odbc.ini" "$PEERS" "$@"
}
mkfifo "$TMP/peers.in"
in_ns "$NS_OUT" "$PEERS" fakes "$NET.200" <"$TMP/peers.in" >"$TMP/peers.out" 2>&1 &
exec 4>"$TMP/peers.in"
for _ in $(seq 100); do grep -q '^sync ' "$TMP/peers.out" 2>/dev/null && break; sleep 0.1; done
ILL_URL=$(sed -n 's/^ill //p' "$TMP/peers.out")
sync_plain=$(sed -n 's/^sync //p' "$TMP/peers.out")
# The sync service is reached over https from another computer: a TLS front on the outside
# host with a certificate of its own, which only the sync pass's private mount namespace trusts.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=$NET.200" -addext "subjectAltName=IP:$NET.200" \
    -keyout "$TMP/sync.key" -out "$TMP/sync.crt" >/dev/null 2>&1
in_ns "$NS_OUT" python3 - "$TMP/sync" "$NET.200" 8443 "${sync_plain##*:}" >"$TMP/sync.log" 2>&1 <<'PY' &
import os, socket, ssl, sys, threading
base, host, port, up = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(base + ".pid", "w") as f:
    f.write(str(os.getpid()))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(base + ".crt", base + ".key")
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((host, port))
s.listen(8)
open(base + ".ready", "w").close()
s.settimeout(60)
def pump(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    for x in (a, b):
        try:
            x.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(c):
    try:
        t = ctx.wrap_socket(c, server_side=True)
    except (OSError, ssl.SSLError):
        c.close()
        return
    u = socket.create_connection(("127.0.0.1", up))
    threading.Thread(target=pump, args=(u, t), daemon=True).start()
    pump(t, u)
try:
    while True:
        c, _ = s.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()
except socket.timeout:
    pass
PY
for _ in $(seq 100); do [ -f "$TMP/sync.ready" ] && break; sleep 0.1; done
SYNC_URL=https://$NET.200:8443
case "$ILL_URL$sync_plain" in
    "http://$NET.200:"*"http://127.0.0.1:"*) echo "ok   the remote services listen on the outside host" ;;
    *) echo "FAIL the remote services: $(cat "$TMP/peers.out")"; fails=$((fails + 1)) ;;
esac

# The lending waits on a server that sends a byte a quarter second and never ends; the other
# workstation scans one of its copies meanwhile.
ILL_LIMIT=1500
peers "$NS_A" "$TMP/wsa" ill-lend "$ILL_URL" $ILL_LIMIT >"$TMP/lend.out" 2>"$TMP/lend.err" &
lend_pid=$!
for _ in $(seq 300); do grep -q '^asking' "$TMP/lend.out" 2>/dev/null && break; sleep 0.1; done
other=$(sed -n 's/^lend [0-9]* //p' "$TMP/lend.out")
lend=$(sed -n 's/^lend \([0-9]*\) .*/\1/p' "$TMP/lend.out")
scan=$(peers "$NS_B" "$TMP/wsb" ill-scan "${other:-0}" 39990011 2>&1)
if grep -q '^sent' "$TMP/lend.out"; then still=no; else still=yes; fi
wait "$lend_pid" || true
sent=$(sed -n 's/^sent //p' "$TMP/lend.out")
case "$scan" in
    "scanned "*" 他館に貸出す本です。貸出できません。")
        ms=${scan#scanned }; ms=${ms%% *}
        if [ "$ms" -lt 2000 ] && [ "$still" = yes ]; then
            echo "ok   B's scan of a copy being sent is answered in $ms ms while A still waits"
        else
            echo "FAIL B's scan: $ms ms, A still waiting: $still"; fails=$((fails + 1))
        fi ;;
    *) echo "FAIL B's scan: $scan"; fails=$((fails + 1)) ;;
esac
case "$sent" in
    "failed "*" 正常に通信ができませんでした。インターネットに接続されているか確認してください。")
        ms=${sent#failed }; ms=${ms%% *}
        # Up to three attempts, each within its limit.
        if [ "$ms" -lt $((3 * ILL_LIMIT + 2000)) ]; then
            echo "ok   the lending to a trickling server gives up in $ms ms, and says why"
        else
            echo "FAIL the lending took $ms ms"; fails=$((fails + 1))
        fi ;;
    *) echo "FAIL the lending to a trickling server: $sent $(tail -n 3 "$TMP/lend.err")"; fails=$((fails + 1)) ;;
esac
check "the lending stays pending with both copies, no code" "0:2:" "$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc \
    "select coalesce(l.len_status, 0) || ':' || (select count(*) from ill_lend_book b where b.id = l.id) || ':' ||
            coalesce(l.ill_code, '') from ill_lend l where l.id = ${lend:-0}")"

# One pass of the sync tool against a data reply that floods: three holdings flagged.
srv "$SRC/scripts/pg-local" psql -d tosho -v ON_ERROR_STOP=1 >/dev/null \
    -c "update m_network set sync3_uri = '$SYNC_URL/dbsync4/dbsync4.php', proxy_port = '-0', protocol = '1.1'"
logged91300="select count(*) from syserr_log s join message_mst m on m.msg_syu = 'I' and m.msg_cd = '91300'
             where s.naiyo like split_part(m.msg_text, '%1', 1) || '%'"
before=$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc "$logged91300")
synced=$(in_ns "$NS_A" unshare --mount sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && shift && exec "$@"' \
    sh "$TMP/sync.crt" env -u PGHOST -u PGPORT -u PGUSER -u PGPASSFILE -u PGPASSWORD BOKLA_HOME="$TMP/wsa" \
    ODBCSYSINI="$TMP/wsa/odbc" ODBCINI="$TMP/wsa/odbc/odbc.ini" "$PEERS" sync "$SYNC_URL" 2>&1)
case "$synced" in
    "synced "*" lock-free")
        set -- $synced
        if [ "$2" -lt 5000 ] && [ "$3" -lt 32 ]; then
            echo "ok   a flooding data reply ends the pass in $2 ms, $3 MB grown, the lock given back"
        else
            echo "FAIL the flooded pass: $2 ms, $3 MB grown"; fails=$((fails + 1))
        fi ;;
    *) echo "FAIL the flooded pass: $synced"; fails=$((fails + 1)) ;;
esac
check "the flooded pass is in the error log" 1 "$(($(srv "$SRC/scripts/pg-local" psql -d tosho -tAc "$logged91300") - before > 0))"
check "every holding stays flagged" 3 "$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc \
    "select count(*) from book_local where sync_flg = 1 and accn in ('39990011', '39990012', '39990013')")"
# The front holds the fakes' input open too: it goes first, then the fakes see their input end.
kill "$(cat "$TMP/sync.pid")" 2>/dev/null || true
exec 4>&-
for _ in $(seq 50); do grep -q '^asked' "$TMP/peers.out" && break; sleep 0.1; done
check "the trickling server was asked" yes "$(sed -n 's/^asked \([1-9][0-9]*\)$/yes/p' "$TMP/peers.out")"

# What the server lets in over the network, and what it refuses.
good="host=$SRV port=$PORT dbname=tosho user=bokla sslmode=verify-ca sslrootcert=$TMP/server.crt"
check "the program's role over TLS" "t" "$(ns_psql "$NS_A" "$PW" "$good" \
    -c 'select ssl from pg_stat_ssl where pid = pg_backend_pid()' 2>&1)"
refused "wrong password refused" "password authentication failed" "$NS_A" "$good" wrong
refused "the former built-in password refused from a workstation" "password authentication failed" "$NS_A" "$good" bokla
refused "another server's certificate refused" "certificate verify failed" "$NS_A" \
    "host=$SRV port=$PORT dbname=tosho user=bokla sslmode=verify-ca sslrootcert=$TMP/other.crt" "$PW"
refused "connection without TLS refused" "no encryption" "$NS_A" \
    "host=$SRV port=$PORT dbname=tosho user=bokla sslmode=disable" "$PW"
refused "host outside the allowed network refused" "rejects connection for host \"$NET.200\"" "$NS_OUT" "$good" "$PW"
refused "superuser over the network refused" "rejects connection" "$NS_A" \
    "host=$SRV port=$PORT dbname=tosho user=postgres sslmode=verify-ca sslrootcert=$TMP/server.crt" "$PW"

# The same server as a centre for two schools; a second run keeps them and their passwords.
first=$(srv "$SRC/scripts/centre" 2)
again=$(srv "$SRC/scripts/centre" 2)
check "centre databases" "marcdb tosho tosho001 tosho001tmp tosho002 tosho002tmp tosho999 toshotmp" "$(srv "$SRC/scripts/pg-local" psql -d postgres -tAc \
    "select string_agg(datname, ' ' order by datname) from pg_database where datname like 'tosho%' or datname = 'marcdb'")"
check "one school row each" "001 002" "$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc \
    "select string_agg(id, ' ' order by id) from m_school where length(pwd) >= 12")"
check "passwords printed once" "2 0" "$(printf '%s\n' "$first" | grep -c 'password') $(printf '%s\n' "$again" | grep -c 'password' || true)"
check "a school's database from a workstation" "001" "$(ns_psql "$NS_A" "$PW" \
    "host=$SRV port=$PORT dbname=tosho001 user=bokla sslmode=verify-ca sslrootcert=$TMP/server.crt" -c "select id from m_library" 2>&1 | head -n 1)"

# A school's workstation logs in as the school's own role, which reaches its own database only.
pw1=$(printf '%s\n' "$first" | sed -n 's/^centre: school 001 role bokla_001 password //p')
pw2=$(printf '%s\n' "$first" | sed -n 's/^centre: school 002 role bokla_002 password //p')
mkdir -p "$TMP/s1"
cp "$PASSWD" "$TMP/s1/"
printf '%s\n' "$pw1" | BOKLA_DBUSER=bokla_001 BOKLA_PGPORT=$PORT "$SRC/scripts/workstation" "$SRV:$PORT" --prefix "$TMP/s1" \
    --certificate "$TMP/server.crt" >/dev/null
check "a school's workstation: the start-up test finds the centre" connected "$(counter "$NS_A" "$TMP/s1" probe)"
check "the school set-up dialog's check with the school's password" ok "$(printf '%s\n' "$pw1" | counter "$NS_A" "$TMP/s1" school 001)"
check "the school set-up dialog's check with another school's password" "refused 「学校No.」または「パスワード」が違います。" \
    "$(printf '%s\n' "$pw2" | counter "$NS_A" "$TMP/s1" school 001)"
s1="host=$SRV port=$PORT user=bokla_001 sslmode=verify-ca sslrootcert=$TMP/server.crt"
check "school 1's role in its own database" 001 "$(ns_psql "$NS_A" "$pw1" "$s1 dbname=tosho001" -c "select id from m_library" 2>&1 | head -n 1)"
refused "school 1's role in school 2's database" "CONNECT privilege" "$NS_A" "$s1 dbname=tosho002" "$pw1"
refused "school 1's role in the administration database" "CONNECT privilege" "$NS_A" "$s1 dbname=tosho" "$pw1"

echo "network test: $fails failed"
[ "$fails" -eq 0 ]
