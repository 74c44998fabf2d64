# Shell functions for the program folder's settings file (BOKLALogin.ini), sourced by
# scripts/setup and scripts/workstation.

# set_ini FILE SECTION KEY VALUE: sets one key of the settings file, keeping the rest.
set_ini() {
    tmp=$1.tmp
    awk -v sec="[$2]" -v key="$3" -v val="$4" '
        function put() { print key "=" val; done = 1 }
        { line = $0; sub(/\r$/, "", line) }
        line ~ /^\[/ { if (insec && !done) put(); insec = (line == sec); print; next }
        insec && index(line, key "=") == 1 { if (!done) put(); next }
        { print }
        END { if (!done) { if (!insec) print sec; put() } }' "$1" > "$tmp"
    mv "$tmp" "$1"
}

# counter_sounds FILE: the counter's scan, done and refused sounds (the folder's Sound/),
# unless already chosen.
counter_sounds() {
    for pair in SoundRentBarCd=pui.wav SoundRentNormal=pikoon2.wav SoundRentOther=buuu.wav \
                SoundRtnBarCd=pui.wav SoundRtnNormal=pikoon2.wav SoundRtnOther=buuu.wav; do
        grep -q "^${pair%%=*}=" "$1" || set_ini "$1" Login "${pair%%=*}" "${pair#*=}"
    done
}
