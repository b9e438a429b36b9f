#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then pwmigrate.exe and the
# Windows unit tests under Wine, with the Linux build's end-to-end tests run
# against the .exe. Warnings are errors, and so is code that .clang-format
# would change.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

for workflow in default sanitize fuzz windows; do
  echo "== $workflow"
  cmake --workflow --preset "$workflow"
done
