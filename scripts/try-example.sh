#!/usr/bin/env bash
# Builds pwmigrate and runs it, as an operator would, on a fresh copy of
# examples/Quorvel.ini; shows the file before and after. The committed
# example is never changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cmake --preset default >/dev/null
cmake --build --preset default --target pwmigrate

work=$(mktemp -d)
cp "$root/examples/Quorvel.ini" "$work/"
echo "== $work/Quorvel.ini before:"
cat "$work/Quorvel.ini"
echo "== pwmigrate (press Enter when it asks):"
status=0
(cd "$work" && "$root/build/default/pwmigrate") || status=$?
echo
echo "== exit code $status; $work/Quorvel.ini after:"
cat "$work/Quorvel.ini"
