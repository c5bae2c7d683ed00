#!/usr/bin/env bash
# Start-up benchmark: how soon the program's windows appear, against a bare Qt
# Widgets window of the same size started the same way, in one X server
# (Xvfb), alternating, several runs each.
#
#   bench/startup.sh [BUILD_DIR]        (default: build; RUNS=5 by default)
#
# Every time runs from starting the process to the window mapped on the X
# server (tools/startup-watch: MapNotify as the server reports it). Per run:
#   1. the bare window, 450 x 227 and borderless, as the splash;
#   2. the program with its splash: the splash's first showing, its whole
#      showing (mapped to unmapped), and the main window;
#   3. the bare window at the main window's size;
#   4. the program with "Show splash at start" off: the main window.
# The program's own steps come from VELTRANO_STARTUP_TRACE (see
# src/widgets/startuptrace.h) and are broken down at the end (medians).
# Read the figures on a quiet machine: the ratios are what counts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"
build=${1:-${VELTRANO_BUILD_DIR:-$root/build}}
build=$(cd "$build" && pwd)
runs=${RUNS:-5}
watch=$build/tools/startup-watch
bare=$build/tools/startup-bare
dist=$build/dist

if [ -z "${STARTUP_BENCH_INNER:-}" ]; then
    [ -x "$watch" ] && [ -x "$bare" ] || { echo "no startup-watch or startup-bare in $build/tools (build first)" >&2; exit 1; }
    [ -x "$dist/veltrano" ] || { echo "no program at $dist/veltrano (build first)" >&2; exit 1; }
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (tools/setup-deps.sh installs it)" >&2; exit 1; }
    STARTUP_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$build"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" "$work/program"
chmod 700 "$work/runtime"
# A private program folder and runtime folder: no Setup.ini of the build's, no
# single-instance lock shared with a copy the developer has open.
private_program "$dist" "$work/program"
export XDG_RUNTIME_DIR=$work/runtime
unset VELTRANO_TEST_MESSAGES

median() {
    if [ ! -s "$1" ]; then
        echo "-"
        return
    fi
    sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# field NAME FILE: the first map time of a window of this size pattern.
first_map() { awk -v size="$1" '$1 == "map" && $3 ~ size { print $2; exit }' "$2"; }
first_unmap() { awk -v size="$1" '$1 == "unmap" && $3 ~ size { print $2; exit }' "$2"; }
main_map() { awk '$1 == "map" { split($3, s, "x"); if (s[1] + 0 >= 800) { print $2; print s[1] "x" s[2] > "/dev/stderr"; exit } }' "$1"; }
trace_value() { awk -v kind="$1" -v name="$2" '$1 == kind && $2 == name { v = $3 } END { if (v != "") print v }' "$3"; }

setup_splash() {
    rm -f "$work/program/Setup.ini"
    if [ "$1" = off ]; then
        printf '[Setup]\nShowSplash=0\n' >"$work/program/Setup.ini"
    fi
}

run_program() { # splash on|off, output prefix
    setup_splash "$1"
    rm -f "$work/trace.txt"
    VELTRANO_STARTUP_TRACE=$work/trace.txt "$watch" --stop-width 800 --timeout 60 -- "$work/program/veltrano" >"$work/events.txt"
}

main_size=824x553
echo "Warming the file cache..."
"$watch" --stop-width 10 -- "$bare" 450 227 frameless >/dev/null
run_program on
run_program off
main_size=$(main_map "$work/events.txt" 2>&1 >/dev/null || true)
main_size=${main_size:-824x553}
echo "Main window as mapped: $main_size"

for ((run = 1; run <= runs; ++run)); do
    "$watch" --stop-width 10 -- "$bare" 450 227 frameless >"$work/events.txt"
    first_map '^450x227$' "$work/events.txt" >>"$work/bare_splash.txt"

    run_program on
    splash=$(first_map '^450x227$' "$work/events.txt")
    splash_end=$(first_unmap '^450x227$' "$work/events.txt")
    main=$(main_map "$work/events.txt" 2>/dev/null)
    echo "$splash" >>"$work/splash.txt"
    awk -v a="$splash" -v b="$splash_end" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/splash_shown.txt"
    echo "$main" >>"$work/main_after_splash.txt"
    awk -v a="$splash_end" -v b="$main" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/gap.txt"
    for step in program-code application style splash-shown main-window-built dialogs-built main-window-show; do
        value=$(trace_value mark "$step" "$work/trace.txt")
        [ -n "$value" ] && echo "$value" >>"$work/splash_mark_$step.txt"
    done

    "$watch" --stop-width 10 -- "$bare" "${main_size%x*}" "${main_size#*x}" >"$work/events.txt"
    first_map "^${main_size}\$" "$work/events.txt" >>"$work/bare_main.txt"

    run_program off
    main_nosplash=$(main_map "$work/events.txt" 2>/dev/null)
    echo "$main_nosplash" >>"$work/main_nosplash.txt"
    if [ -n "$(first_map '^450x227$' "$work/events.txt")" ]; then
        echo "  (the splash showed although ShowSplash=0)"
    fi
    for step in program-code application style main-window-built dialogs-built main-window-show deferred-done; do
        value=$(trace_value mark "$step" "$work/trace.txt")
        [ -n "$value" ] && echo "$value" >>"$work/mark_$step.txt"
    done
    # The style's own artwork is the last artwork figure written before the windows.
    awk '$1 == "span" && $2 == "artwork" && !seen { print $3; seen = 1 }' "$work/trace.txt" >>"$work/span_style-artwork.txt"
    for span in engine-libraries catalogue artwork main-window dialogs; do
        value=$(awk -v name="$span" '$1 == "span" && $2 == name { v = $3 } END { if (v != "") print v }' "$work/trace.txt")
        [ -n "$value" ] && echo "$value" >>"$work/span_$span.txt"
    done
    echo "Run $run of $runs: bare $(tail -n1 "$work/bare_splash.txt") ms, splash $splash ms (shown $(tail -n1 "$work/splash_shown.txt") ms)," \
        "main after splash $main ms; bare main $(tail -n1 "$work/bare_main.txt") ms, main without splash $main_nosplash ms"
done

m() { median "$work/$1.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
diff_ms() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.1f", a - b }'; }

echo
echo "Medians of $runs runs (ms from starting the process to the window mapped):"
printf '  %-44s %9s\n' "bare window 450x227" "$(m bare_splash)"
printf '  %-44s %9s   %s x bare (target <= 2)\n' "splash first shown" "$(m splash)" "$(ratio "$(m splash)" "$(m bare_splash)")"
printf '  %-44s %9s   (described 3290: 17 + 26 steps of 30 ms, 2000 ms hold)\n' "splash whole showing (mapped to unmapped)" "$(m splash_shown)"
printf '  %-44s %9s\n' "main window after the splash" "$(m main_after_splash)"
printf '  %-44s %9s\n' "  of which after the splash ended" "$(m gap)"
printf '  %-44s %9s\n' "bare window ${main_size}" "$(m bare_main)"
printf '  %-44s %9s   %s x bare\n' "main window, splash off" "$(m main_nosplash)" "$(ratio "$(m main_nosplash)" "$(m bare_main)")"

echo
echo "The program's steps with the splash (ms since the process started):"
for step in program-code application style splash-shown main-window-built dialogs-built main-window-show; do
    printf '  %-44s %9s\n' "$step" "$(m "splash_mark_$step")"
done
echo
echo "Break-down with the splash off (medians, ms):"
code=$(m mark_program-code)
app=$(m mark_application)
style=$(m mark_style)
engine=$(m span_engine-libraries)
catalogue=$(m span_catalogue)
artwork=$(m span_artwork)
style_artwork=$(m span_style-artwork)
mainw=$(m span_main-window)
dialogs=$(m span_dialogs)
shown=$(m mark_main-window-show)
printf '  %-44s %9s\n' "loading and linking the libraries" "$code"
printf '  %-44s %9s\n' "application object (X connection, plugin)" "$(diff_ms "$app" "$code")"
printf '  %-44s %9s   (artwork %s)\n' "style, palette, font, style pictures" "$(diff_ms "$style" "$app")" "$style_artwork"
printf '  %-44s %9s\n' "the engine's libraries (FFmpeg)" "$engine"
printf '  %-44s %9s\n' "format.dat and User.ini" "$catalogue"
printf '  %-44s %9s\n' "artwork of the windows" "$(diff_ms "$artwork" "$style_artwork")"
windows=$(awk -v m="$mainw" -v d="$dialogs" -v e="$engine" -v c="$catalogue" -v a="$artwork" -v s="$style_artwork" \
    'BEGIN { if (m == "-") print "-"; else printf "%.1f", m + (d == "-" ? 0 : d) - e - c - (a - s) }')
printf '  %-44s %9s   (main window %s, dialogs %s, artwork, engine and catalogue taken out)\n' \
    "building the windows" "$windows" "$mainw" "$dialogs"
printf '  %-44s %9s\n' "main window shown (show() returned)" "$shown"
deferred=$(m mark_deferred-done)
[ "$deferred" != "-" ] && printf '  %-44s %9s\n' "work left for after the first showing done" "$deferred"
exit 0
