#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

for workflow in default sanitize; do
  echo "== $workflow"
  cmake --workflow --preset "$workflow"
done
