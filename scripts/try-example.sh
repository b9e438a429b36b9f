#!/usr/bin/env bash
# Installs what is missing, builds pwmigrate and runs it, as an operator
# would, on a fresh copy of examples/Quorvel.ini; shows the file before and
# after. Works from any folder; the committed example is never changed, and
# the copy is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-packages.sh" build

# A build folder of its own, so that the tests' build/default is never
# reconfigured without its tests.
build="$root/build/try-example"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPWMIGRATE_TESTS=OFF -DPWMIGRATE_BENCH=OFF -DPWMIGRATE_WERROR=ON >/dev/null
cmake --build "$build" --target pwmigrate

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/Quorvel.ini" "$work/"
echo "== Quorvel.ini before:"
cat "$work/Quorvel.ini"
echo "== pwmigrate (press Enter when it asks):"
status=0
(cd "$work" && "$build/pwmigrate") || status=$?
echo
echo "== exit code $status; Quorvel.ini after:"
cat "$work/Quorvel.ini"
echo "== the folder (Quorvel.ini.vor-migration is the file as it was before):"
ls -A "$work"
