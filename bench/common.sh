# Shared by the benchmark scripts (sourced, not run).

# private_program DIST FOLDER: a copy of the built program folder without what
# the user or the program wrote into it (settings, saved profiles, the kept job
# list), so that every benchmark starts the program as a first start does.
private_program() {
    mkdir -p "$2"
    cp -a "$1/." "$2/"
    rm -f "$2/Setup.ini" "$2/User.ini" "$2"/JobList*.json
}

# measure NAME COMMAND... -> appends "wall-seconds peak-kilobytes cpu-seconds"
# to $work/NAME.txt, timed by $timer (GNU time). The outputs of the run before
# are cleared from $work/out first, when there is one, so that every run writes
# anew (the program names its outputs _(new_1) ... beside an earlier one).
measure() {
    local name=$1
    shift
    [ ! -d "$work/out" ] || rm -f "$work"/out/*
    "$timer" -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
        echo "FAILED: $*" >&2
        cat "$work/err.txt" >&2
        exit 1
    }
    tail -n 1 "$work/time.txt" | awk '{ print $1, $2, $3 + $4 }' >>"$work/$name.txt"
}

# median FILE COLUMN: the median of one column of a results file.
median() {
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
