# free_port BASE SPAN: a loopback TCP port nobody holds, below the kernel's range of
# client ports (32768 and up), so a test's own connections cannot take it between the
# check and the server's start. Tried by binding, which also sees ports held by clients.
free_port() {
    python3 - "$1" "$2" "$$" <<'PY'
import socket, sys
base, span, pid = (int(a) for a in sys.argv[1:4])
for i in range(span):
    p = base + (pid + i) % span
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p))
    except OSError:
        continue
    finally:
        s.close()
    print(p)
    sys.exit(0)
sys.exit("no free port in %d-%d" % (base, base + span - 1))
PY
}
