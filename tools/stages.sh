# Sourced by test.sh and tools/sanitize.sh: `stage NAME COMMAND...` runs
# COMMAND and, when VELTRANO_STAGE_TIMES names a file (.ci/run sets it), adds a
# line to it with the stage's name, its seconds and how it ended. The exit
# status is COMMAND's, so a failing stage still stops the script that runs it.
stage() {
    local name=$1 start=$SECONDS rc=0
    shift
    "$@" || rc=$?
    if [ -n "${VELTRANO_STAGE_TIMES:-}" ]; then
        local outcome=ok
        ((rc == 0)) || outcome="failed (exit status $rc)"
        printf '%s\t%d\t%s\n' "$name" $((SECONDS - start)) "$outcome" >>"$VELTRANO_STAGE_TIMES"
    fi
    return "$rc"
}
