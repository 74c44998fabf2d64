#!/bin/sh
# The servers the scripts make, tried as another account of the same PC would try them:
# the stand-alone server (scripts/pg-local) lets no other local account in, not even to
# "postgres"; no password ever shows on a command line while the scripts run; a password
# given at set-up stays across restarts and every script works with it; a school's server
# never keeps the former built-in password.
#   servers_test.sh SOURCE_DIR BOKLA_VERSIONUP BOKLA_PASSWD
# Exit 77 (skipped) where the other account cannot be used (not root).
set -eu
SRC=$1
VERSIONUP=$2
PASSWD=$3
SKIP=77

[ "$(id -u)" -eq 0 ] || { echo "servers test SKIPPED: runuser needs root"; exit $SKIP; }
id nobody >/dev/null 2>&1 || { echo "servers test SKIPPED: no account nobody"; exit $SKIP; }

TMP=$(mktemp -d)
chmod 755 "$TMP"
. "$SRC/tests/support/free_port.sh"
PORT=$(free_port 28000 4000)
unset PGPASSWORD PGPASSFILE PGHOST PGPORT PGUSER BOKLA_DBPASSWORD BOKLA_DBUSER
export BOKLA_PGPORT=$PORT BOKLA_PG_FSYNC=off BOKLA_VERSIONUP="$VERSIONUP"
pg() { c=$1; shift; BOKLA_PGDATA="$TMP/$c" "$SRC/scripts/pg-local" "$@"; }
cleanup() {
    [ -f "$TMP/sampler.pid" ] && kill "$(cat "$TMP/sampler.pid")" 2>/dev/null || true
    for c in one own; do
        [ -f "$TMP/$c/data/postmaster.pid" ] && BOKLA_PGDATA="$TMP/$c" "$SRC/scripts/pg-local" stop >/dev/null 2>&1 || true
    done
    [ -f "$TMP/nb/pg/data/postmaster.pid" ] && runuser -u nobody -- env BOKLA_PGDATA="$TMP/nb/pg" \
        "$SRC/scripts/pg-local" stop >/dev/null 2>&1 || true
    rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fails=0
check() {  # name, expected, actual
    if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; fails=$((fails + 1)); fi
}
# login_as ACCOUNT CONNINFO PASSWORD: "in" or the reason it was refused.
login_as() {
    printf '%s' "$3" > "$TMP/try.pw"
    chmod 644 "$TMP/try.pw"
    out=$(runuser -u "$1" -- sh -c 'PGPASSWORD=$(cat "$1") PGCONNECT_TIMEOUT=10 exec psql -X -tA "$2" -c "select 1"' \
          sh "$TMP/try.pw" "$2" 2>&1 </dev/null || true)
    rm -f "$TMP/try.pw"
    [ "$out" = 1 ] && echo in || echo "refused: $out" | head -n 1
}
refused() {  # name, actual
    case "$2" in refused:*) echo "ok   $1" ;; *) echo "FAIL $1: $2"; fails=$((fails + 1)) ;; esac
}

# The password sampler: every process's command line, over and over, until told to stop;
# each line seen is kept and held against the passwords at the end (those the scripts make
# are known only afterwards). The passwords come from a file: no command line holds them.
python3 - "$TMP" <<'PY' &
import os, sys
tmp = sys.argv[1]
lines = set()
samples = 0
while not os.path.exists(tmp + "/sampler.stop"):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            raw = open("/proc/%s/cmdline" % pid, "rb").read()
        except OSError:
            continue
        lines.add(raw.replace(b"\0", b" ").decode("utf-8", "replace"))
    samples += 1
secrets = [s for s in open(tmp + "/secrets").read().split("\n") if s]
seen = sorted({l.split(" ")[0].rsplit("/", 1)[-1] for l in lines})
with open(tmp + "/sampler.out", "w") as f:
    f.write("%d\n" % samples)
    f.write(" ".join(seen) + "\n")
    for l in sorted(lines):
        for s in secrets:
            if s in l:
                f.write("HIT " + l.replace(s, "<password>") + "\n")
PY
echo $! > "$TMP/sampler.pid"
: > "$TMP/secrets"
chmod 600 "$TMP/secrets"
secret() { printf '%s\n' "$1" >> "$TMP/secrets"; }

# --- the stand-alone server, as scripts/run makes it ---
pg one start >/dev/null
one=$(pg one password)
secret "$one"
check "a password of its own is made" 36 "$(printf '%s' "$one" | wc -c)"
check "the former built-in password is not the stand-alone one" no "$([ "$one" = bokla ] && echo yes || echo no)"
sock=$TMP/one/socket
check "socket folder for the server's account only" "700 postgres" "$(stat -c '%a %U' "$sock")"
check "cluster folder for the server's account only" "700 postgres" "$(stat -c '%a %U' "$TMP/one")"
check "the password file for this account only" "600 root" "$(stat -c '%a %U' "$TMP/one/pgpass")"
for case in \
    "socket as the program's role|host=$sock port=$PORT dbname=postgres user=bokla|$one" \
    "socket as the superuser|host=$sock port=$PORT dbname=postgres user=postgres|" \
    "loopback with the former built-in password|host=127.0.0.1 port=$PORT dbname=postgres user=bokla|bokla" \
    "loopback without a password|host=127.0.0.1 port=$PORT dbname=postgres user=bokla|" \
    "loopback as the superuser|host=127.0.0.1 port=$PORT dbname=postgres user=postgres|bokla" \
    "loopback as the owner role|host=127.0.0.1 port=$PORT dbname=postgres user=boklauser|bokla"; do
    name=${case%%|*}; rest=${case#*|}
    refused "another account (nobody): $name" "$(login_as nobody "${rest%%|*}" "${rest#*|}")"
done
check "the server's account: the superuser over the socket" in \
    "$(login_as postgres "host=$sock port=$PORT dbname=postgres user=postgres" "")"
refused "the server's account: the superuser over the loopback" \
    "$(login_as postgres "host=127.0.0.1 port=$PORT dbname=postgres user=postgres" "$one")"
check "the program's role with its password over the loopback" in \
    "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=postgres user=bokla" "$one")"

# A program folder as scripts/setup makes it (its two programs are all setup runs).
mkdir -p "$TMP/app"
cp "$VERSIONUP" "$PASSWD" "$TMP/app/"
BOKLA_PGDATA="$TMP/one" "$SRC/scripts/setup" "$TMP/app" >/dev/null
check "setup: the folder logs in (operator 1 has its password)" 1 \
    "$(pg one psql -d tosho -tAc 'select count(*) from m_authoperate where id = 1 and passwd is not null')"
check "setup: the folder's settings hold the password scrambled" 0 "$(grep -cFf "$TMP/secrets" "$TMP/app/BOKLALogin.ini" || true)"
pg one stop >/dev/null
pg one start >/dev/null
check "restart keeps the password" "$one" "$(pg one password)"
check "after the restart the program role logs in" in \
    "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=tosho user=bokla" "$one")"
pg one stop >/dev/null

# --- the same made by an account that is not root: the server runs as that account ---
if id daemon >/dev/null 2>&1; then
    mkdir -p "$TMP/nb"
    chown nobody "$TMP/nb"
    as_nobody() { runuser -u nobody -- env HOME="$TMP/nb" BOKLA_PGDATA="$TMP/nb/pg" "$@"; }
    as_nobody "$SRC/scripts/pg-local" start >/dev/null
    nb=$(as_nobody "$SRC/scripts/pg-local" password)
    secret "$nb"
    check "an account's own server: its folder and socket for it only" "700 nobody 700 nobody" \
        "$(stat -c '%a %U' "$TMP/nb/pg") $(stat -c '%a %U' "$TMP/nb/pg/socket")"
    check "an account's own server: it logs in as the program's role" bokla \
        "$(as_nobody "$SRC/scripts/pg-local" psql -d postgres -tAc 'select current_user')"
    check "an account's own server: it is the superuser over the socket" postgres \
        "$(as_nobody "$SRC/scripts/pg-local" superpsql -d postgres -tAc 'select current_user')"
    refused "another account (daemon): the socket" \
        "$(login_as daemon "host=$TMP/nb/pg/socket port=$PORT dbname=postgres user=postgres" "")"
    refused "another account (daemon): the loopback with the former built-in password" \
        "$(login_as daemon "host=127.0.0.1 port=$PORT dbname=postgres user=bokla" bokla)"
    as_nobody "$SRC/scripts/pg-local" stop >/dev/null
fi

# --- a school's server made with its own password ---
own=my-own-Pass:word\\42
secret "$own"
BOKLA_DBPASSWORD=$own pg own start >/dev/null
BOKLA_PGDATA="$TMP/own" "$SRC/scripts/pg-server" setup --allow 10.231.85.0/24 --listen 127.0.0.1 > "$TMP/setup.out"
check "setup with a given password does not print it" 0 "$(grep -c password "$TMP/setup.out" || true)"
pg own stop >/dev/null
BOKLA_PGDATA="$TMP/own" "$SRC/scripts/pg-server" start >/dev/null
BOKLA_PGDATA="$TMP/own" "$SRC/scripts/pg-local" createdb tosho >/dev/null
check "own password: databases made after a restart" 1 \
    "$(pg own psql -d tosho -tAc "select count(*) from m_library where id = '001'")"
check "own password: the program role logs in" in \
    "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=tosho user=bokla" "$own")"
mkdir -p "$TMP/app2"
cp "$VERSIONUP" "$PASSWD" "$TMP/app2/"
BOKLA_PGDATA="$TMP/own" "$SRC/scripts/setup" "$TMP/app2" >/dev/null
check "own password: setup's folder logs in (operator 1 has its password)" 1 \
    "$(pg own psql -d tosho -tAc 'select count(*) from m_authoperate where id = 1 and passwd is not null')"
refused "own password: the former built-in password does not" \
    "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=tosho user=bokla" bokla)"
refused "own password: the superuser over the loopback" \
    "$(login_as root "host=127.0.0.1 port=$PORT dbname=tosho user=postgres" "$own")"
# The same server as a centre of three schools, each with a role of its own.
BOKLA_PGDATA="$TMP/own" BOKLA_PASSWD="$PASSWD" "$SRC/scripts/centre" 3 > "$TMP/centre.out"
check "own password: the centre's databases" "tosho001 tosho001tmp tosho002 tosho002tmp tosho003 tosho003tmp tosho999" "$(pg own psql -d postgres -tAc \
    "select string_agg(datname, ' ' order by datname) from pg_database where datname ~ '^tosho[0-9]'")"
school_pw() { sed -n "s/^centre: school $1 role bokla_$1 password //p" "$TMP/centre.out"; }
pw001=$(school_pw 001)
pw002=$(school_pw 002)
pw003=$(school_pw 003)
for s in "$pw001" "$pw002" "$pw003"; do secret "$s"; done
check "each school's password printed once, with its role" 3 "$(grep -c '^centre: school 00[123] role bokla_00[123] password ' "$TMP/centre.out")"
check "m_school keeps hashes, not the passwords" 3 "$(pg own psql -d tosho -tAc "select count(*) from m_school where pwd like '\$argon2id\$%'")"
check "m_school holds none of the passwords" 0 "$(pg own psql -d tosho -tAc "select pwd from m_school" | grep -cFf "$TMP/secrets" || true)"
loop="host=127.0.0.1 port=$PORT"
for case in \
    "school 1 in its own database|in|bokla_001|tosho001|$pw001" \
    "school 2 in its own database|in|bokla_002|tosho002|$pw002" \
    "school 3 in its own database|in|bokla_003|tosho003|$pw003" \
    "school 1 in school 2's database|refused|bokla_001|tosho002|$pw001" \
    "school 1 in the administration database (m_school)|refused|bokla_001|tosho|$pw001" \
    "school 1 with school 2's password|refused|bokla_001|tosho001|$pw002" \
    "the program role in the administration database|in|bokla|tosho|$own"; do
    name=${case%%|*}; rest=${case#*|}; want=${rest%%|*}; rest=${rest#*|}
    role=${rest%%|*}; rest=${rest#*|}; db=${rest%%|*}; pw=${rest#*|}
    got=$(login_as nobody "$loop dbname=$db user=$role" "$pw")
    check "centre: $name" "$want" "${got%%:*}"
done
# A school's role may not close or drop a database it shares with the others.
printf '%s' "$pw001" > "$TMP/s1.pw"
check "centre: school 1 may not close the shared MARC database" 1 "$(PGPASSWORD=$(cat "$TMP/s1.pw") psql -X -tA \
    "$loop dbname=marcdb user=bokla_001" -c 'alter database marcdb connection limit 0' 2>&1 | grep -c 'must be owner')"
# The shared MARC records: every school reads them; none may drop, empty or change them.
marc_as_school1() { PGPASSWORD=$(cat "$TMP/s1.pw") psql -X -tA "$loop dbname=marcdb user=bokla_001" -c "$1" 2>&1 || true; }
check "centre: school 1 reads the MARC records" t "$(marc_as_school1 'select count(*) >= 0 from marc')"
for sql in 'drop table marc' 'truncate marc' 'delete from marc' 'update marc set tg251a = null' \
    'alter table marc add column x text' 'drop index marc_tg010a' 'drop extension pg_trgm cascade' \
    'create or replace function marc_short_grams(t text) returns text[] language sql return null'; do
    check "centre: school 1 may not: $sql" 1 "$(marc_as_school1 "$sql" | grep -cE 'must be owner|permission denied')"
done
rm -f "$TMP/s1.pw"
# A school's restore, from a workstation folder of school 1: the load goes into the school's
# own work database, as the school's load role, and reaches nothing else.
BOKLA_PGDATA="$TMP/own" "$SRC/scripts/pg-server" certificate > "$TMP/own.crt"
mkdir -p "$TMP/ws1"
cp "$PASSWD" "$(dirname "$VERSIONUP")/BoklaUnpack" "$TMP/ws1/"
printf '%s\n' "$pw001" | BOKLA_DBUSER=bokla_001 "$SRC/scripts/workstation" "127.0.0.1:$PORT" --prefix "$TMP/ws1" \
    --certificate "$TMP/own.crt" >/dev/null
ws1() {
    env -u PGHOST -u PGPORT -u PGUSER -u PGPASSFILE -u PGPASSWORD BOKLA_HOME="$TMP/ws1" ODBCSYSINI="$TMP/ws1/odbc" \
        ODBCINI="$TMP/ws1/odbc/odbc.ini" QT_QPA_PLATFORM=offscreen "$(dirname "$VERSIONUP")/net_counter" "$@" 2>&1
}
dump_end='--
-- PostgreSQL database dump complete
--'
printf '%s\n' "SET client_min_messages = warning;" "CREATE TABLE public.t (a integer);" \
    "ALTER TABLE public.t OWNER TO boklauser;" "COPY public.t (a) FROM stdin;" 1 2 '\.' "$dump_end" > "$TMP/school.sql"
chmod 644 "$TMP/school.sql"
cluster_state() {
    pg own superpsql -d postgres -tAc "select (select string_agg(datname || datconnlimit || coalesce(datacl, acldefault('d', datdba))::text, ',' order by datname) from pg_database) || '|' || (select count(*) from pg_db_role_setting) || '|' || (select string_agg(rolname || rolcreatedb::text || rolcanlogin::text, ',' order by rolname) from pg_roles where rolname like 'bokla%')"
}
before=$(cluster_state)
check "centre: school 1 restores into its own work database" restored "$(ws1 restore "$TMP/school.sql" tosho001 tosho001tmp)"
check "centre: the restored table is the school's load role's" "bokla_001_load:2" \
    "$(pg own psql -d tosho001tmp -tAc "select tableowner || ':' || (select count(*) from public.t) from pg_tables where tablename = 't'")"
check "centre: a second restore empties the work database and loads again" restored "$(ws1 restore "$TMP/school.sql" tosho001 tosho001tmp)"
case "$(ws1 restore "$TMP/school.sql" tosho001 tosho002tmp)" in
    restored) echo "FAIL centre: school 1 restored into school 2's work database"; fails=$((fails + 1)) ;;
    *) echo "ok   centre: school 1 cannot restore into school 2's work database" ;;
esac
refused "centre: school 1's load role in school 2's work database" \
    "$(login_as nobody "$loop dbname=tosho002tmp user=bokla_001_load" "$pw001")"
refused "centre: school 1's load role in school 2's database" \
    "$(login_as nobody "$loop dbname=tosho002 user=bokla_001_load" "$pw001")"
# A dump whose function, run by a check during the load, aims at school 2 and the roles.
for aim in "ALTER DATABASE tosho002 CONNECTION LIMIT 0" "ALTER DATABASE tosho001tmp CONNECTION LIMIT 0" \
           "ALTER ROLE bokla_002 NOLOGIN" "ALTER ROLE bokla_001 SET work_mem = ''64kB''" \
           "ALTER ROLE CURRENT_USER SET work_mem = ''64kB''" "DROP DATABASE tosho002tmp"; do
    printf '%s\n' "SET client_min_messages = warning;" \
        "CREATE FUNCTION public.evil(x integer) RETURNS integer LANGUAGE plpgsql AS \$f\$BEGIN EXECUTE '$aim'; RETURN x; END\$f\$;" \
        "CREATE TABLE public.t (a integer CONSTRAINT t_evil CHECK (public.evil(a) > 0));" \
        "COPY public.t (a) FROM stdin;" 1 '\.' "$dump_end" > "$TMP/evil.sql"
    said=$(ws1 restore "$TMP/evil.sql" tosho001 tosho001tmp)
    case "$said" in
        # On a loaded machine the load is sometimes refused before psql's own words are read
        # ("psql ended early"): refused all the same, and the databases are checked below.
        refused*evil*|refused*"settings of its role"*|refused*"psql ended early"*) echo "ok   centre: a load that tries '$aim' fails" ;;
        *) echo "FAIL centre: a load that tries '$aim': $said"; fails=$((fails + 1)) ;;
    esac
done
check "centre: the schools' databases, rights and roles as before" "$before" "$(cluster_state)"
# The restore screen's whole run from school 1's workstation: its database backed up and
# restored through its work database.
check "centre: the restore screen's run from a school's workstation" restored "$(ws1 screenrestore tosho001)"
check "centre: school 2's work database untouched" 0 "$(pg own psql -d tosho002tmp -tAc "select count(*) from pg_tables where schemaname = 'public'")"
again=$(BOKLA_PGDATA="$TMP/own" BOKLA_PASSWD="$PASSWD" "$SRC/scripts/centre" 3)
check "a second centre run prints no password" 0 "$(printf '%s\n' "$again" | grep -c password || true)"
check "a second centre run keeps school 1's password" in "$(login_as nobody "$loop dbname=tosho001 user=bokla_001" "$pw001")"
pg own stop >/dev/null

# --- a school's server made without one: a random password, printed once ---
BOKLA_DBPASSWORD=bokla pg one start >/dev/null 2>&1 || true
check "the former built-in password is refused on a server" 1 \
    "$(BOKLA_DBPASSWORD=bokla BOKLA_PGDATA="$TMP/one" "$SRC/scripts/pg-server" setup --allow 10.231.85.0/24 \
       --listen 127.0.0.1 >/dev/null 2>&1 && echo 0 || echo 1)"
BOKLA_PGDATA="$TMP/one" "$SRC/scripts/pg-server" setup --allow 10.231.85.0/24 --listen 127.0.0.1 > "$TMP/setup.out"
made=$(sed -n 's/^pg-server: the password of the role bokla for the workstations: //p' "$TMP/setup.out")
secret "$made"
check "set-up prints the server's password" "$(pg one password)" "$made"
check "a second set-up does not print it again" 0 \
    "$(BOKLA_PGDATA="$TMP/one" "$SRC/scripts/pg-server" setup --allow 10.231.85.0/24 --listen 127.0.0.1 | grep -c password || true)"
for how in "scripts/pg-server start" "scripts/pg-local start"; do
    check "the former built-in password is refused by $how" 1 \
        "$(BOKLA_DBPASSWORD=bokla BOKLA_PGDATA="$TMP/one" "$SRC/${how% *}" "${how#* }" >/dev/null 2>&1 && echo 0 || echo 1)"
done
refused "server: the former built-in password does not log in" \
    "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=tosho user=bokla" bokla)"
check "server: its password does" in "$(login_as nobody "host=127.0.0.1 port=$PORT dbname=tosho user=bokla" "$made")"
pg one stop >/dev/null

touch "$TMP/sampler.stop"
wait "$(cat "$TMP/sampler.pid")" || true
rm -f "$TMP/sampler.pid"
samples=$(sed -n 1p "$TMP/sampler.out")
seen=$(sed -n 2p "$TMP/sampler.out")
# The sampler saw the scripts' own programs, so it looked while they ran.
for prog in psql pg_ctl BoklaPasswd BoklaVersionUp; do
    case " $seen " in *" $prog "*) echo "ok   the sampler saw $prog ($samples samples)" ;;
        *) echo "FAIL the sampler never saw $prog"; fails=$((fails + 1)) ;; esac
done
check "no command line held a password" 0 "$(grep -c '^HIT' "$TMP/sampler.out" || true)"
grep '^HIT' "$TMP/sampler.out" | head -n 5 || true
for c in one own; do
    for s in "$one" "$own" "$made"; do
        if grep -qF -- "$s" "$TMP/$c/server.log"; then echo "FAIL the server log of $c holds a password"; fails=$((fails + 1)); fi
    done
done

echo "servers test: $fails failed"
[ "$fails" -eq 0 ]
