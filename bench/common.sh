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

# report LABEL OURS THEIRS: one line of medians, ours against the tool's (the
# results files $work/OURS.txt and $work/THEIRS.txt): wall time, peak memory
# and CPU time, each with its ratio.
report() {
    local tv tf mv mf cv cf
    tv=$(median "$work/$2.txt" 1)
    tf=$(median "$work/$3.txt" 1)
    mv=$(median "$work/$2.txt" 2)
    mf=$(median "$work/$3.txt" 2)
    cv=$(median "$work/$2.txt" 3)
    cf=$(median "$work/$3.txt" 3)
    awk -v l="$1" -v tv="$tv" -v tf="$tf" -v mv="$mv" -v mf="$mf" -v cv="$cv" -v cf="$cf" 'BEGIN {
        printf "%-46s wall %6.2f / %6.2f s = %.3f   peak %6.1f / %6.1f MB = %.3f   cpu %6.2f / %6.2f s = %.3f\n",
               l, tv, tf, tv / tf, mv / 1024, mf / 1024, mv / mf, cv, cf, cv / cf }'
}
