#!/bin/bash
# The installed program as a school gets it: a program folder installed from the build,
# its databases and settings made by scripts/setup (as scripts/run makes them) on a
# private PostgreSQL of its own, BoklaDesk under a virtual X display with a window
# manager, driven with keys and clicks. Two starts: the first logs in on the keypad and
# opens every menu item the demo operator has, and looks at the screenshots of a few screens
# whose grids open filled: their rows must show text; the second logs in again.
#   desktop_test.sh            (BOKLA_BUILD_DIR: the build folder; default build/)
# Exits non-zero naming the step, the item and the windows it saw.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BOKLA_BUILD_DIR:-$ROOT/build}
export LC_ALL=C.UTF-8

if [ "${1:-}" != --inside ]; then
    for tool in xvfb-run Xvfb openbox xdotool xprop import xclip python3; do
        command -v "$tool" >/dev/null || { echo "desktop test: $tool is missing (scripts/install-deps)" >&2; exit 1; }
    done
    WORK=$(mktemp -d /tmp/bokla-desktop.XXXXXX)
    # The cluster runs as postgres when we are root: the folder must be reachable.
    chmod 755 "$WORK"
    export BOKLA_DESKTOP_WORK=$WORK
    export BOKLA_DESKTOP_ARTIFACTS=${BOKLA_DESKTOP_ARTIFACTS:-$BUILD/desktop-test}
    rm -rf "$BOKLA_DESKTOP_ARTIFACTS"
    mkdir -p "$BOKLA_DESKTOP_ARTIFACTS"

    # A cluster of its own, on a free port: the school's own "tosho" is never touched.
    export BOKLA_PGDATA=$WORK/pg BOKLA_PG_FSYNC=off
    . "$ROOT/tests/support/free_port.sh"
    cleanup() {
        "$ROOT/scripts/pg-local" stop >/dev/null 2>&1 || true
        rm -rf "$WORK"
    }
    trap cleanup EXIT INT TERM

    cmake --install "$BUILD" --prefix "$WORK/app" >/dev/null
    # Another test's server may take the port between the check and the start: try another.
    for try in 1 2 3 4 5; do
        BOKLA_PGPORT=$(free_port 24000 4000); export BOKLA_PGPORT
        "$ROOT/scripts/pg-local" start >/dev/null && break
        [ "$try" -lt 5 ] || exit 1
        "$ROOT/scripts/pg-local" stop >/dev/null 2>&1 || true
    done
    # The installation is recorded in the test's own folder, not the computer's.
    BOKLA_INSTALL_ENTRY=$WORK/install-root "$ROOT/scripts/setup" "$WORK/app" >/dev/null
    # The program finds its data sources and its password in its folder, as at a school:
    # nothing of the checkout's own server may stand in for them.
    unset ODBCSYSINI ODBCINI PGPASSFILE PGPASSWORD PGHOST PGPORT PGUSER
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inside
    exit $?
fi

# ---- inside the virtual display ----
APP=$BOKLA_DESKTOP_WORK/app
ART=$BOKLA_DESKTOP_ARTIFACTS
SCREEN_W=1280
SCREEN_H=1024
LOG=$ART/BoklaDesk.log
RESULTS=$ART/menu-items.txt
: > "$RESULTS"
GRIDS=$ART/grids.txt
: > "$GRIDS"
PID=
MAIN=

TRACE=$ART/trace.txt
: > "$TRACE"
trace() { echo "$(date +%T.%N | cut -c1-12) $*" >> "$TRACE"; }
psql_tosho() { "$ROOT/scripts/pg-local" psql -d tosho -tAc "$1"; }
NOT_BUILT=$(psql_tosho "select msg_text from message_mst where msg_syu = 'I' and msg_cd = '90001'")

# The menu codes whose screens are not built yet: each must answer I/90001, and no other may.
# The list only shrinks: a listed code that opens a screen fails until it is taken off.
NOT_BUILT_CODES=" "
listed_unbuilt() { case "$NOT_BUILT_CODES" in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

name_of() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
# The program's windows on the screen, one "id name" a line.
windows() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null || true); do
        echo "$w $(name_of "$w")"
    done
}
# Windows other than the main one.
others() { windows | awk -v m="$MAIN" '$1 != m'; }
is_box_name() { case "$1" in 情報|警告|エラー|確認) return 0 ;; *) return 1 ;; esac; }
# The text of a message box: Ctrl+C copies a message box's text to the clipboard.
box_text() {
    local w=$1
    # xclip stays behind to serve the selection: it must not hold our output open.
    printf '' | xclip -selection clipboard -i >/dev/null 2>&1 || true
    # The copy goes to the box once it is the active window; a loaded machine gets there late.
    active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
    active_is "$w" || xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
    wait_until 20 active_is "$w" || true
    local i text=
    for i in $(seq 300); do
        # Asked again now and then: a key sent while the box was still busy is lost.
        [ $((i % 30)) = 1 ] && xdotool key --clearmodifiers ctrl+c
        text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | tr -d '\r' | awk '/^-+$/ { n++; next } n == 2' | paste -sd ' ' -)
        [ -n "$text" ] && break
        sleep 0.1
    done
    printf '%s\n' "$text"
}

fail() {
    local shot
    shot=$ART/failure-$(date +%H%M%S).png
    import -window root "$shot" 2>/dev/null || true
    echo "DESKTOP TEST FAILED: $*" >&2
    echo "windows seen:" >&2
    if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
        windows | while read -r w n; do
            if is_box_name "$n"; then echo "  $w [$n] box: $(box_text "$w")" >&2; else echo "  $w [$n]" >&2; fi
        done
    else
        echo "  (BoklaDesk is not running)" >&2
    fi
    echo "screenshot: $shot" >&2
    echo "error log of the database (newest first):" >&2
    psql_tosho "select syori_date || ' ' || coalesce(kino, '') || ': ' || coalesce(naiyo, '') from syserr_log order by syori_date desc limit 10" >&2 || true
    echo "program output ($LOG):" >&2
    tail -n 20 "$LOG" >&2 || true
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    exit 1
}

# wait_until SECONDS COMMAND...: polls every 0.1 s.
wait_until() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
# Ids only, for the polls: cheap.
other_ids() { xdotool search --onlyvisible --pid "$PID" 2>/dev/null | grep -vx "$MAIN" || true; }
only_main() { [ -z "$(other_ids)" ]; }
has_other() { [ -n "$(other_ids)" ]; }
has_window_named() { windows | awk -v n="$1" '{ w = $1; $1 = ""; sub(/^ /, ""); if ($0 == n) { print w; f = 1 } } END { exit !f }' >/dev/null; }
window_named() { windows | awk -v n="$1" '{ w = $1; $1 = ""; sub(/^ /, ""); if ($0 == n) { print w; exit } }'; }
first_other() { others | head -n 1; }
# A window a person sees: mapped, on the screen and above every other window of the desktop
# (the window manager's stacking list ends with it).
on_top() {
    local top
    top=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -n 's/.*# //p' | tr -d ' ' | tr ',' '\n' | tail -n 1)
    [ -n "$top" ] && [ $((top)) = $(($1)) ]
}

# The program's processor time so far (all its threads), in clock ticks.
cpu_ticks() {
    local s
    s=$(< "/proc/$PID/stat") || return 1
    s=${s##*) }
    set -- $s
    echo $(( ${12} + ${13} ))
}
# A statement of the program running on the server: a backend of its databases that is
# neither idle nor idle in a transaction (the process title says which).
db_busy() {
    local pm
    pm=$(head -n 1 "$BOKLA_PGDATA/data/postmaster.pid" 2>/dev/null) || return 1
    ps --ppid "$pm" -o args= 2>/dev/null |
        awk '/ (tosho|marcdb) / && !/ idle( in transaction( \(aborted\))?)? *$/ { f = 1 } END { exit !f }'
}
# The program waits for the user: no processor time used for a tenth of a second and no
# statement of it on the server. What a screen does as it opens is over by then.
program_idle() {
    local before
    before=$(cpu_ticks) || return 1
    sleep 0.1
    [ "$(cpu_ticks)" = "$before" ] && ! db_busy
}

start_program() {
    trace "start $1"
    "$APP/BoklaDesk" >>"$LOG" 2>&1 &
    PID=$!
    # The main form and the login keypad; anything else first (a box) is a failed start.
    wait_until 120 has_window_named "ログイン" || fail "start $1: no login keypad within 120 s"
    MAIN=$(windows | awk '{ w = $1; $1 = ""; sub(/^ /, ""); if ($0 ~ /^Bokla V/) { print w; exit } }')
    [ -n "$MAIN" ] || fail "start $1: no main window"
    local extra
    extra=$(others | awk '{ w = $1; $1 = ""; sub(/^ /, ""); if ($0 != "ログイン") print w " " $0 }')
    [ -z "$extra" ] || fail "start $1: a window besides the login keypad: $extra"
}

login() {
    local w
    trace "keypad shown"
    w=$(window_named "ログイン")
    xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
    xdotool type --delay 60 1234
    xdotool key Return
    wait_until 60 only_main || fail "start $1: after the password the login keypad or another window stays"
    local geo
    geo=$(xdotool getwindowgeometry --shell "$MAIN")
    eval "$geo"
    [ "$WIDTH" = $SCREEN_W ] && [ "$HEIGHT" = $SCREEN_H ] || fail "start $1: the main window is ${WIDTH}x${HEIGHT}, not the screen"
    MAIN_X=$X
    MAIN_Y=$Y
    trace "menu shown"
}

# Leaves as a person does: 9 logs out, the keypad's end button (F12) ends the program.
quit_program() {
    xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1 || true
    xdotool key 9
    wait_until 30 has_window_named "ログイン" || fail "logout: no login keypad after the key 9"
    xdotool windowactivate --sync "$(window_named "ログイン")" >/dev/null 2>&1 || true
    xdotool key F12
    local end=$((SECONDS + 60))
    while kill -0 "$PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
    kill -0 "$PID" 2>/dev/null && fail "the program did not end after the keypad's end button"
    wait "$PID" || fail "the program ended with exit code $?"
    PID=
}

ITEM_TOPS=(16 87 158 230 301 373 444 516)
# Centre of the n-th item of the shown group: a left column of eight, then a right one;
# the menu panel is 1024 x 768, centred; items start below the title and the tabs (113).
item_point() {
    local n=$1 left row
    if [ "$n" -le 8 ]; then left=23; else left=520; fi
    row=$(( (n - 1) % 8 ))
    ITEM_X=$((MAIN_X + (SCREEN_W - 1024) / 2 + left + 236))
    ITEM_Y=$((MAIN_Y + (SCREEN_H - 768) / 2 + 113 + ITEM_TOPS[row] + 28))
}

# Screens that open with a filled grid on the demo data, one for each kind of grid: the menu
# code, the part of the screen (x y w h) inside the grid's filled rows, clear of its headers
# and row numbers, and what the grid shows. The parts follow the screens' fixed layouts: the
# code master's grid at 16,150 (rows of 20, rows 2 to 6: the valid grades), the user list at
# 16,156 (the two pupils of the first class), the loan limits' grid at 26,208 (three groups),
# the MARC import history at 21,406 (the demo records' load).
GRID_CHECKS=(
    "506 34 188 620 98 学年の一覧"
    "501 18 174 556 57 利用者の一覧"
    "510 39 226 935 88 貸出点数・期間の一覧"
    "307 25 426 900 20 取込履歴"
)
# Pixels dark enough to be text in a part of a PPM picture: black text on any stripe; not the
# current row's navy, nor white text on it, nor the grid lines.
dark_pixels() {
    python3 - "$@" <<'EOF'
import sys
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
data = open(path, 'rb').read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    if data[pos:pos + 1] == b'#':
        pos = data.index(b'\n', pos)
        continue
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
width, height = int(fields[1]), int(fields[2])
step = 3 if int(fields[3]) < 256 else 6
dark = 0
for row in range(y, min(y + h, height)):
    base = pos + (row * width + x) * step
    for col in range(max(0, min(w, width - x))):
        p = base + col * step
        if max(data[p], data[p + step // 3], data[p + 2 * step // 3]) < 96:
            dark += 1
print(dark)
EOF
}
# An empty painted cell passes every offscreen test: only the screen's own picture shows that
# the rows carry their text. Painting may come after the screen went idle, so it is looked at
# again until the text is there.
check_grid() {
    local code=$1 w=$2 spec c x y gw gh what shot n=0 end
    for spec in "${GRID_CHECKS[@]}"; do
        read -r c x y gw gh what <<< "$spec"
        [ "$c" = "$code" ] || continue
        shot=$ART/grid-$code.ppm
        end=$((SECONDS + 20))
        while :; do
            import -window "$w" "$shot" 2>/dev/null && n=$(dark_pixels "$shot" "$x" "$y" "$gw" "$gh") || n=0
            { [ "$n" -ge 40 ] || [ $SECONDS -ge $end ]; } && break
            sleep 0.2
        done
        [ "$n" -ge 40 ] || fail "menu item $code: $what shows no text in its filled rows ($n dark pixels)"
        echo "$code grid $what: $n dark pixels" >> "$GRIDS"
    done
}

# After a menu item was chosen: a screen that stays open until it is closed, or I/90001.
check_opened() {
    local code=$1 w n text started=$SECONDS
    trace "$code chosen"
    wait_until 60 has_other || fail "menu item $code: nothing opened within 60 s"
    read -r w n < <(first_other)
    trace "$code window [$n]"
    if is_box_name "$n"; then
        # Seen, not only mapped: a box behind the main window says nothing to anybody.
        wait_until 10 on_top "$w" || fail "menu item $code: the box [$n] is not on top of the desktop"
        text=$(box_text "$w")
        trace "$code text read"
        [ "$text" = "$NOT_BUILT" ] || fail "menu item $code: a box [$n] \"$text\" instead of a screen or I/90001"
        listed_unbuilt "$code" || fail "menu item $code: I/90001, but its screen is built (not in the list of unbuilt codes)"
        xdotool key Return
        wait_until 20 only_main || fail "menu item $code: the I/90001 box did not close"
        echo "$code I/90001 ($((SECONDS - started)) s)" >> "$RESULTS"
        return
    fi
    # A screen: still open once the program has done what it does as it opens (at most
    # five seconds of that), with nothing over it.
    listed_unbuilt "$code" && fail "menu item $code: the screen [$n] opened; take $code off the list of unbuilt codes"
    wait_until 5 program_idle || true
    # One look at the windows serves both checks: each look asks X for every window's name.
    local now over
    now=$(windows)
    printf '%s\n' "$now" | grep -q "^$w " || fail "menu item $code: the screen [$n] closed by itself"
    over=$(printf '%s\n' "$now" | awk -v m="$MAIN" -v s="$w" '$1 != m && $1 != s')
    [ -z "$over" ] || fail "menu item $code: over its screen [$n]: $over"
    check_grid "$code" "$w"
    xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
    # The screens' back key closes every screen; a screen that takes no keys after it
    # opened must fail here, so the window manager's close is no way out. The key goes
    # twice at most: the second time after the screen was made active again.
    local closed=F12
    trace "$code closing"
    xdotool key F12
    if ! wait_until 5 only_main; then
        closed="F12, pressed again"
        xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
        xdotool key F12
        wait_until 20 only_main || fail "menu item $code: the screen [$n] does not close with F12"
    fi
    echo "$code screen \"$n\", closed with $closed ($((SECONDS - started)) s)" >> "$RESULTS"
}

ITEM_COUNTS=(1 1 11 14 10 8 12)
# The demo operator's allowed items of each group, in item order.
allowed_items() {
    psql_tosho "select menu_id from m_opemenu where authoperate_id = 1 and menudiv_id = $1 and menu_id <> -1 and valid_flg = 1 order by menu_id"
}
group_allowed() {
    [ "$(psql_tosho "select count(*) from m_opemenu where authoperate_id = 1 and menudiv_id = $1 and menu_id = -1 and valid_flg = 1")" = 1 ]
}

open_every_item() {
    local g item n items
    for g in 1 2 3 4 5 6 7; do
        group_allowed "$g" || continue
        mapfile -t items < <(allowed_items "$g")
        [ ${#items[@]} -gt 0 ] || continue
        xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1 || true
        xdotool key "$g"
        if [ ${#items[@]} -eq 1 ]; then
            # A group of one item opens it at once.
            check_opened $((g * 100 + items[0]))
            continue
        fi
        # The group's items are drawn once the program waits again.
        wait_until 5 program_idle || true
        n=0
        for item in "${items[@]}"; do
            n=$((n + 1))
            item_point "$n"
            xdotool mousemove --sync "$ITEM_X" "$ITEM_Y" click 1
            check_opened $((g * 100 + item))
        done
    done
}

openbox >/dev/null 2>&1 &
WM=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 30 wm_running || { echo "desktop test: openbox did not start" >&2; exit 1; }

start_program first
login first
open_every_item
quit_program
start_program second
login second
quit_program

# The separate programs, each started from the program folder as a school starts it: every
# tests/desktop/programs/NAME.sh is run here, in this shell, with the helpers above and
# tool_start / tool_window / tool_stop below. A failing check calls fail.
TOOL_PID=
tool_windows() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$TOOL_PID" 2>/dev/null || true); do
        echo "$w $(name_of "$w")"
    done
}
# tool_start NAME [ARGS...]: starts $APP/NAME in the background (output in the artifacts).
tool_start() {
    local name=$1
    shift
    trace "tool start $name"
    "$APP/$name" "$@" >>"$ART/$name.log" 2>&1 &
    TOOL_PID=$!
}
# tool_window SECONDS TITLE: the started tool shows a window whose title begins with TITLE
# (its id printed).
tool_window() {
    local limit=$1 title=$2 end=$((SECONDS + $1)) w
    while [ $SECONDS -lt $end ]; do
        w=$(tool_windows | awk -v n="$title" '{ w = $1; $1 = ""; sub(/^ /, ""); if (index($0, n) == 1) { print w; exit } }')
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$TOOL_PID" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
# tool_stop: ends the started tool (its window closed as a person closes it, then killed).
tool_stop() {
    [ -n "$TOOL_PID" ] || return 0
    local w
    for w in $(xdotool search --onlyvisible --pid "$TOOL_PID" 2>/dev/null || true); do
        xdotool windowclose "$w" >/dev/null 2>&1 || true
    done
    local end=$((SECONDS + 10))
    while kill -0 "$TOOL_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
    kill "$TOOL_PID" 2>/dev/null || true
    wait "$TOOL_PID" 2>/dev/null || true
    TOOL_PID=
}
TOOLS_RUN=
for prog in "$ROOT"/tests/desktop/programs/*.sh; do
    [ -f "$prog" ] || continue
    trace "tool script $(basename "$prog")"
    . "$prog"
    tool_stop
    TOOLS_RUN="$TOOLS_RUN $(basename "$prog" .sh)"
done

# Every listed code is a menu item that was tried: a code gone from the menu leaves the list.
for code in $NOT_BUILT_CODES; do
    grep -q "^$code I/90001 " "$RESULTS" || fail "unbuilt code $code: not among the menu items the operator opened"
done

# Every listed grid was looked at: a screen gone from the menu leaves the list.
for spec in "${GRID_CHECKS[@]}"; do
    grep -q "^${spec%% *} grid " "$GRIDS" || fail "grid of menu item ${spec%% *}: its screen was not opened"
done

kill "$WM" 2>/dev/null || true
echo "menu items (code and what opened):"
cat "$RESULTS"
echo "grids looked at on the screen:"
cat "$GRIDS"
echo "separate programs started from the program folder:${TOOLS_RUN:- none}"
echo "desktop test: $(wc -l < "$RESULTS") menu items opened, $(wc -l < "$GRIDS") grids seen with text, 2 starts"
