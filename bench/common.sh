# Shared by the benchmark scripts (sourced, not run).

# private_program DIST FOLDER: a copy of the built program folder without what
# the user or the program wrote into it (settings, saved profiles, the kept job
# list), so that every benchmark starts the program as a first start does.
private_program() {
    mkdir -p "$2"
    cp -a "$1/." "$2/"
    rm -f "$2/Setup.ini" "$2/User.ini" "$2"/JobList*.json
}
