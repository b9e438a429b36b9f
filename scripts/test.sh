#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then pwmigrate.exe and the
# Windows unit tests under Wine, with the Linux build's end-to-end tests run
# against the .exe. Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

for workflow in default sanitize windows; do
  echo "== $workflow"
  cmake --workflow --preset "$workflow"
done
