#!/usr/bin/env bash
# Installs the Debian 12 packages that the build needs and that are missing:
#   install-packages.sh build   what building and running the tool needs
#   install-packages.sh test    that, and what every test needs
# Runs apt-get as root, or through sudo; with nothing missing it asks for
# neither.
set -euo pipefail

build=(cmake ninja-build g++)
test=("${build[@]}" libgtest-dev googletest clang-format clang libclang-rt-14-dev acl lintian
      g++-mingw-w64-x86-64 gcc-mingw-w64-x86-64 wine wine64)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null |
      grep -qx installed; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}), or run this again as root or with sudo." >&2
  exit 1
fi
echo "== installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
