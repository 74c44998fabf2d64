# The resident launcher. The main program is not started by it here (AutoRun=Off); the
# backup falls due at its first tick and starts BoklaVault, which writes today's archive.
printf '[Luncher]\nAutoRun=Off\n' >> "$APP/BOKLALogin.ini"
rm -rf "$APP/UserData/AutoBackup"
pilot_archive() { ls "$APP"/UserData/AutoBackup/BoklaV7R1_??????????????.kzp7 >/dev/null 2>&1; }

# openbox has no notification area: the menu comes as a window of its own.
tool_start BoklaPilot
w=$(tool_window 60 "Bokla運行管理プログラム") || fail "BoklaPilot: no menu window without a notification area"
wait_until 120 pilot_archive || fail "BoklaPilot: the backup at the first tick wrote no archive"
# A second launcher ends at once and leaves the first running.
timeout 30 "$APP/BoklaPilot" >>"$ART/BoklaPilot.log" 2>&1 || fail "BoklaPilot: a second start did not end at once"
kill -0 "$TOOL_PID" 2>/dev/null || fail "BoklaPilot: the first launcher ended at the second start"
# The window's first button is "設定画面を開く".
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool key space
tool_window 60 "Bokla運行管理プログラム Ver1.0" >/dev/null || fail "BoklaPilot: the settings form did not open"
tool_stop

# With a tray host the icon sits in its notification area and its right-click menu opens
# the settings form.
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >/dev/null 2>&1 &
TRAYER=$!
# Up once it owns the notification area's selection (its window shows a little earlier).
tray_up() {
    python3 -c '
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
' 2>/dev/null
}
wait_until 30 tray_up || fail "BoklaPilot: the tray host did not start"
tool_start BoklaPilot
icon=$(tool_window 60 "Bokla") || fail "BoklaPilot: no tray icon"
in_tray() {
    local t
    for t in $(xdotool search --class trayer 2>/dev/null); do
        xwininfo -tree -id "$t" 2>/dev/null | grep -qi "$(printf '0x%x' "$icon")" && return 0
    done
    return 1
}
wait_until 30 in_tray || fail "BoklaPilot: the icon is not inside the notification area"
if tool_windows | grep -q " Bokla運行管理プログラム$"; then fail "BoklaPilot: the menu window shows although there is a tray"; fi
xdotool mousemove --window "$icon" 10 10 click 3
sleep 0.5
xdotool key Down Return
tool_window 60 "Bokla運行管理プログラム Ver1.0" >/dev/null || fail "BoklaPilot: the tray menu did not open the settings form"
tool_stop
kill "$TRAYER" 2>/dev/null || true
wait "$TRAYER" 2>/dev/null || true
