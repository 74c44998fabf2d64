# The online version check: no window, its steps in verup_log. The update server's port is
# closed here, so the check fails and the run ends with its error row and exit code 0; no
# display is needed.
psql_tosho "delete from verup_log" >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$APP/BoklaRefresh" "" "http://127.0.0.1:9/check" "http://127.0.0.1:9/dl" >>"$ART/BoklaRefresh.log" 2>&1 ||
    fail "BoklaRefresh: exit code $? with the database there"
steps=$(psql_tosho "select string_agg(kino, ',' order by syori_date) from verup_log")
case "$steps" in
100,200,300,500,501,502,503,504,*,899) ;;
*) fail "BoklaRefresh: verup_log rows $steps" ;;
esac
