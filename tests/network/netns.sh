# Sourced by the network tests: namespaces on one bridge, the server's commands and the
# clean-up. The caller sets SRC, VERSIONUP, PASSWD, NS_BR, NS_SRV, PORT and TMP, and skip().
made=
in_ns() { ns=$1; shift; ip netns exec "$ns" "$@"; }
# As the test runs do: the school's server must flush all the same.
srv() { in_ns "$NS_SRV" env BOKLA_PG_FSYNC=off BOKLA_PGDATA="$TMP/pg" BOKLA_PGPORT=$PORT BOKLA_VERSIONUP="$VERSIONUP" \
    BOKLA_PASSWD="$PASSWD" "$@"; }

cleanup() {
    [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
    # Helpers that wrote their process ids into the test's folder.
    for f in "$TMP"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true; done
    if [ -f "$TMP/pg/data/postmaster.pid" ]; then srv "$SRC/scripts/pg-local" stop >/dev/null 2>&1 || true; fi
    for ns in $made; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$NS_BR" 2>/dev/null || skip "ip netns add is not allowed here"
made=$NS_BR
in_ns "$NS_BR" ip link add br0 type bridge 2>/dev/null || skip "no bridge device here"
in_ns "$NS_BR" ip link set br0 up
host_on_bridge() {  # namespace, short name, address
    ip netns add "$1"
    made="$made $1"
    ip link add "v$2" netns "$NS_BR" type veth peer name eth0 netns "$1" 2>/dev/null || skip "no veth devices here"
    in_ns "$NS_BR" ip link set "v$2" master br0 up
    in_ns "$1" ip addr add "$3/24" dev eth0
    in_ns "$1" ip link set eth0 up
    in_ns "$1" ip link set lo up
}
