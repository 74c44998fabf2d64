# The loan-history import: the login keypad first, then its one window.
tool_start BoklaLoanIntake
w=$(tool_window 60 "ログイン") || fail "BoklaLoanIntake: no login keypad within 60 s"
xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
xdotool type --delay 60 1234
xdotool key Return
tool_window 60 "Bokla V7 貸出データ取込" >/dev/null || fail "BoklaLoanIntake: no window after the login"
