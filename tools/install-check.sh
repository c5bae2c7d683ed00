#!/usr/bin/env bash
# A fresh install into a temporary prefix, started from its desktop entry with
# gio launch under Xvfb (a picture of the screen), then removed with its Uninstall;
# prints what is left. Usage: tools/install-check.sh [SHOT_DIR]
# Everything it writes lives in one temporary folder (removed at the end),
# except the two pictures in SHOT_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELTRANO_BUILD_DIR:-$root/build}
shots=${1:-$PWD}
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
prefix="$work/opt/Veltrano"
cmake --install "$build" --prefix "$prefix" >/dev/null

cat > "$work/session.sh" <<'INNER'
#!/usr/bin/env bash
set -u
# Started the way the desktop starts it; the converter's lock names its process.
gio launch "$XDG_DATA_HOME/applications/veltrano.desktop"
for _ in $(seq 100); do [ -s "$XDG_RUNTIME_DIR/Zemko_Veltrano.lock" ] && break; sleep 0.1; done
pid=$(head -n 1 "$XDG_RUNTIME_DIR/Zemko_Veltrano.lock")
sleep 10
ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$SHOTS/installed_main_window.png"
kill "$pid"; while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
# The uninstaller answers through the message file (its question is answered "Yes").
VELTRANO_TEST_MESSAGES="$WORK/uninstall_messages.txt" "$PREFIX/Uninstall" &
upid=$!
sleep 0.7
ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$SHOTS/uninstaller_window.png"
wait "$upid"
INNER
chmod +x "$work/session.sh"
WORK=$work SHOTS=$shots PREFIX=$prefix xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh"

echo "Uninstaller's messages:"; sed 's/^/  /' "$work/uninstall_messages.txt"
echo "Left of the install:"
find "$prefix" "$XDG_DATA_HOME" -mindepth 0 2>/dev/null | sed "s|$work|<temp>|; s/^/  /" || true
echo "Pictures: $shots/installed_main_window.png $shots/uninstaller_window.png"
