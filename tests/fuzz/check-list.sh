#!/bin/sh
# check-list.sh SOURCE_DIR FUZZ_REPLAY: the targets scripts/fuzz would run, the targets
# built into the replay and the NAME_fuzz.cpp files must be the same list.
set -eu
src=$1
replay=$2
script=$("$src/scripts/fuzz" --list | sort)
built=$("$replay" --list | sort)
files=$(cd "$src/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||' | sort)
status=0
if [ "$script" != "$built" ]; then
    echo "scripts/fuzz sees:"; echo "$script"; echo "the build holds:"; echo "$built"; status=1
fi
if [ "$files" != "$built" ]; then
    echo "target files:"; echo "$files"; echo "the build holds:"; echo "$built"; status=1
fi
[ -n "$built" ] || { echo "no targets at all"; status=1; }
exit $status
