#!/bin/sh
# A counter whose link to the school's server is cut for 15 s while two books are scanned:
# the server (scripts/pg-server) and a workstation (scripts/workstation) in network
# namespaces of their own over a bridge, the workstation's loan screen running offscreen.
# Each book is lent once the link is back, or refused with the server message while its
# number stays in the field; none is lost without a word.
#   link_cut_test.sh SOURCE_DIR NET_CUT_COUNTER BOKLA_VERSIONUP BOKLA_PASSWD
# Exit 77 (skipped) where namespaces cannot be made.
set -eu
SRC=$1
COUNTER=$2
VERSIONUP=$3
PASSWD=$4
SKIP=77

skip() { echo "link cut test SKIPPED: $*"; exit $SKIP; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "iproute2 (ip) is not installed"

P=bkc$$
NS_BR=$P-br
NS_SRV=$P-srv
NS_A=$P-wsa
NET=10.231.85
SRV=$NET.1
PORT=5545
TMP=$(mktemp -d)
chmod 755 "$TMP"
pid=
. "$(dirname "$0")/netns.sh"
host_on_bridge "$NS_SRV" srv "$SRV"
host_on_bridge "$NS_A" wsa "$NET.11"

srv "$SRC/scripts/pg-local" start >/dev/null
srv "$SRC/scripts/pg-server" setup --allow "$NET.0/24" > "$TMP/setup.out"
# The password the set-up made and printed once, for the workstation.
PW=$(sed -n 's/^pg-server: the password of the role bokla for the workstations: //p' "$TMP/setup.out")
srv "$SRC/scripts/pg-local" createdb tosho >/dev/null
srv "$SRC/scripts/pg-local" psql -d tosho -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
insert into m_user (lib_id, id, kind_user1_id, grade_id, class_id, attend_no, sex, user_name, user_name_yomi,
                    up_date, zaigaku_flg, valid_flg, student_no)
values ('001', 'B9000001', '01', '007', '1', 1, 1, '利用者甲', 'リヨウシャコウ', '2026-04-01', 1, 1, '9000001');
insert into book (book_id, title1, title1_yomi, valid_flg) values (990001, 'ネットワークの本', 'ネットワークノホン', 1);
insert into book_local (lib_id, accn, book_id, valid_flg, hon_possess_id, class_mark, rece_date, price, ren_id,
                        open_flg, lost_id, unknown_flg, label_str)
values ('001', '39990001', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L1'),
       ('001', '39990002', 990001, 1, '01', '547', '2026-04-01', 1500, '0', 0, 0, 0, 'L2');
SQL
srv "$SRC/scripts/pg-server" certificate > "$TMP/server.crt"
mkdir -p "$TMP/wsa"
cp "$PASSWD" "$TMP/wsa/"
# The counter sounds the folder's settings name, as an installed folder has them.
cp -r "$(dirname "$COUNTER")/Sound" "$TMP/wsa/"
printf '%s\n' "$PW" | BOKLA_PGPORT=$PORT "$SRC/scripts/workstation" "$SRV:$PORT" --prefix "$TMP/wsa" \
    --certificate "$TMP/server.crt" >/dev/null

# The screen reads its scans from a pipe the test keeps open until the cut is over.
mkfifo "$TMP/scans"
in_ns "$NS_A" env -u PGHOST -u PGPORT -u PGUSER -u PGPASSFILE -u PGPASSWORD BOKLA_HOME="$TMP/wsa" ODBCSYSINI="$TMP/wsa/odbc" \
    ODBCINI="$TMP/wsa/odbc/odbc.ini" "$COUNTER" B9000001 240 <"$TMP/scans" >"$TMP/out" 2>"$TMP/err" &
pid=$!
exec 3>"$TMP/scans"
for _ in $(seq 1 600); do
    grep -q '^ready' "$TMP/out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^ready' "$TMP/out" || { echo "FAIL the loan screen did not open: $(cat "$TMP/out" "$TMP/err")"; exit 1; }

# The cut: the workstation's port of the bridge goes down, nothing answers, nothing is refused.
in_ns "$NS_BR" ip link set vwsa down
echo 39990001 >&3
sleep 2
echo 39990002 >&3
sleep 13
in_ns "$NS_BR" ip link set vwsa up
exec 3>&-
rc=0
wait "$pid" || rc=$?
pid=
echo "counter said:"; sed 's/^/    /' "$TMP/err"

fails=0
[ "$rc" -eq 0 ] || { echo "FAIL the screen ended with $rc: $(tail -n 5 "$TMP/err")"; fails=$((fails + 1)); }
for book in 39990001 39990002; do
    lent=$(srv "$SRC/scripts/pg-local" psql -d tosho -tAc \
        "select count(*) from rental where accn = '$book' and user_id = 'B9000001' and return_date is null")
    if grep -qx "box サーバーへ接続できません。|$book" "$TMP/out"; then told=1; else told=0; fi
    case "$lent$told" in
        10) echo "ok   $book lent after the link came back" ;;
        01) echo "ok   $book refused with the server message, its number kept" ;;
        *) echo "FAIL $book: lent $lent, told $told"; fails=$((fails + 1)) ;;
    esac
done
echo "link cut test: $fails failed"
[ "$fails" -eq 0 ]
