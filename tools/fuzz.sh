#!/usr/bin/env bash
# Builds the libFuzzer target for the update description, release block,
# Uninstall.txt, desktop Exec and update journal readers with clang (address and
# undefined-behaviour checks) and runs it.
# Usage: tools/fuzz.sh [RUNS]  (default 500000). Works in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-500000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined \
    -I"$root/src" -I"$root/src/uninstall" $(pkg-config --cflags Qt6Core libsodium) \
    "$root/tests/fuzz/readers_fuzz.cpp" "$root/src/settings/updatelogic.cpp" "$root/src/common/releasemanifest.cpp" \
    "$root/src/common/uninstallfile.cpp" "$root/src/common/updatejournal.cpp" "$root/src/common/productini.cpp" \
    "$root/src/uninstall/uninstalllist.cpp" \
    $(pkg-config --libs Qt6Core libsodium) -o "$work/readers_fuzz"
mkdir "$work/corpus"
printf '\x002.1\nnotes\n<download>\nhttp://h/a.dat\nxxxxxxxx\\data\n<end>\n' > "$work/corpus/description"
printf '\x02<release>\nproduct Veltrano\nversion 2.1\nreleased 2026-03-01\nexpires 2026-06-01T00:00:00Z\nfile 3 %s data/a.dat\n<end>\n' "$(printf '0%.0s' $(seq 64))" > "$work/corpus/release"
printf '\x03/bin/sh -c "exec \\\\"\\\\$0\\\\"" "/p/100%%%%full/a\\\\"b/veltrano" %%F' > "$work/corpus/exec"
printf '\x01Veltrano Uninstall\r\n/nonexistent-veltrano-fuzz/prog/a\n<SDIR>/nonexistent-veltrano-fuzz/prog/data\n' > "$work/corpus/list"
printf '\x01Veltrano Uninstall\n/old/prog/a\n/old/prog/Uninstall.txt\n<DIR>/old/prog\n' > "$work/corpus/moved-list"
printf '\x04Veltrano update journal 1\nstate replacing\nprogram veltrano\nversion 2.1\nfolder data/new\nreplace Help.html\tUpdate/.backup/0\nadd data/new/a.dat\nlisted /p/data/new/a.dat\n' > "$work/corpus/journal"
cd "$work"
./readers_fuzz -runs="$runs" -max_len=4096 corpus 2>&1 | tail -n 3
