#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the Linux build,
# the Linux release build with its Debian package (checked with lintian), the
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing
# run of the INI engine, the benchmark (built, not run), then pwmigrate.exe,
# its zip and the Windows tests under Wine, with the Linux build's end-to-end
# tests run against the .exe. Warnings are errors, and so is code that
# .clang-format would change. Works from any folder, in a checkout or an
# unpacked source archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-packages.sh" test

cd "$root"
echo "== format"
find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

for workflow in default release sanitize fuzz bench windows; do
  echo "== $workflow"
  cmake --workflow --preset "$workflow"
done
